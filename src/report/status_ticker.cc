// The ticker's thread: it sleeps on its own lock between redraws, and takes
// the run's lock only inside Redraw.
#include "report/status_ticker.h"

#include <chrono>
#include <cstdint>

namespace zu::report {

namespace {
// The status line is redrawn at most this often.
constexpr int64_t kRedrawNanos = 100'000'000;
}  // namespace

StatusTicker::StatusTicker(LiveReport& r) : r_(r) {
  if (r_.HasStatusLine()) thread_ = std::thread([this] { loop(); });
}

StatusTicker::~StatusTicker() { Stop(); }

void StatusTicker::Stop() {
  {
    std::lock_guard<std::mutex> l(m_);
    stopped_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatusTicker::loop() {
  std::unique_lock<std::mutex> l(m_);
  while (!cv_.wait_for(l, std::chrono::nanoseconds(kRedrawNanos), [this] { return stopped_; })) r_.Redraw();
}

}  // namespace zu::report
