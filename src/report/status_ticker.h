// The status line's ticker: a thread of its own that redraws a run's status
// line ten times a second while the run goes on.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "report/live_report.h"

namespace zu::report {

class StatusTicker {
 public:
  // Starts redrawing `r`'s status line, if it has one.
  explicit StatusTicker(LiveReport& r);
  ~StatusTicker();  // Stop
  StatusTicker(const StatusTicker&) = delete;
  StatusTicker& operator=(const StatusTicker&) = delete;
  // No redraw after this returns.
  void Stop();

 private:
  void loop();

  LiveReport& r_;
  std::mutex m_;  // guards stopped_, the ticker's own state
  std::condition_variable cv_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace zu::report
