// The report of a run while it goes on: the model, the scratch file of its
// cases and the page's record, fed by the thread that reads the events,
// redrawn on the status line by the ticker's thread, and concluded at the
// end or by an interrupt on a thread of its own, all behind one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "report/report.h"
#include "report/report_outputs.h"
#include "report/run_record.h"
#include "report/spool.h"
#include "zu/base/error.h"

namespace zu::report {

// How a run ends: its exit status, and the errors to print before it.
struct Conclusion {
  int status = 0;  // 0 everything passed, 1 something failed, 2 a report or the input failed
  std::vector<base::Error> errors;
};

class LiveReport {
 public:
  // A JUnit file's cases wait in a scratch file that starts with its
  // ScratchStem; without one they are not kept at all. With a page the
  // model tells a record of every event.
  static base::Result<std::unique_ptr<LiveReport>> Create(const Options& opt, ReportOutputs out,
                                                          base::MonotonicClock clock);
  LiveReport(const LiveReport&) = delete;
  LiveReport& operator=(const LiveReport&) = delete;

  // Bytes of the stream from `source`, and the end of its last line; false
  // once the run is concluded, and the bytes are dropped.
  bool Feed(std::string_view bytes, const std::string& source);
  void EndSource();

  // Whether a status line is drawn, and the drawing: once events came, until
  // the run is concluded.
  bool HasStatusLine() const { return hasStatus_; }
  void Redraw();

  // The end of the input: the status line cleared, the model finished, the
  // reports and the summary written, the scratch file removed. Once: a
  // second call, from whichever thread, gives nothing. A run that
  // `failedAlready` (its program's run failed, or an interrupt came) ends
  // with status 1 at least.
  std::optional<Conclusion> Conclude(bool failedAlready);

 private:
  LiveReport(ReportOutputs out, std::unique_ptr<Spool> spool, const Options& opt, bool record,
             base::MonotonicClock clock);

  const bool hasStatus_;
  // Guards every member below: the model is fed, drawn and concluded from
  // three threads.
  std::mutex mu_;
  ReportOutputs out_;
  std::unique_ptr<Spool> spool_;
  std::unique_ptr<RunRecord> record_;
  std::unique_ptr<Report> rep_;
  bool statusShown_ = false;
  bool done_ = false;
};

}  // namespace zu::report
