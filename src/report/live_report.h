// The report of a run while it goes on: the model, the scratch file of its
// cases and the page's record, fed by the thread that reads the events,
// redrawn on the status line by the ticker's thread, and concluded at the
// end or by an interrupt on a thread of its own, all behind one lock.
#pragma once

#include <cstdint>
#include <functional>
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
  // The lines as tests finish are written before Feed returns, unless
  // `more` says that more bytes are at hand at once (a read that filled its
  // whole buffer, from a file): they then wait for a few such reads.
  bool Feed(std::string_view bytes, const std::string& source, bool more = false);
  void EndSource();

  // Runs `f` on the model with the lock held, unless the run is concluded;
  // false then.
  bool Use(const std::function<void(Report&)>& f);
  // A line for the user while the run goes on (a slow test), written where
  // the summary goes, the status line cleared before it.
  void Notice(std::string_view line);

  // Whether a status line is drawn, and the drawing: once events came, until
  // the run is concluded.
  bool HasStatusLine() const { return hasStatus_; }
  void Redraw();

  // The end of the input: the status line cleared, the model finished, the
  // reports and the summary written, the scratch file removed. Once: a
  // second call, from whichever thread, gives nothing. A run that
  // `failedAlready` (its program's run failed, or an interrupt came) ends
  // with status 1 at least.
  // `interruption`, when not empty, says what interrupted the run
  // ("interrupted by SIGTERM"), in every report.
  std::optional<Conclusion> Conclude(bool failedAlready, const std::string& interruption = "");

  // Run mode: the program of package `pkg` ended as `how` says ("exit
  // status 3", "killed by signal KILL"; empty when it passed), and
  // `interruption`, when not empty, was passed on to it. Call before its
  // final event is fed.
  void ProgramEnded(const std::string& pkg, std::string how, const std::string& interruption);

 private:
  LiveReport(ReportOutputs out, std::unique_ptr<Spool> spool, const Options& opt, bool record,
             base::MonotonicClock clock);
  // With the lock held.
  void writeLines();
  void clearStatus();

  const bool hasStatus_;
  // Guards every member below: the model is fed, drawn and concluded from
  // three threads.
  std::mutex mu_;
  ReportOutputs out_;
  std::unique_ptr<Spool> spool_;
  std::unique_ptr<RunRecord> record_;
  std::unique_ptr<Report> rep_;
  std::unique_ptr<FinishedLines> lines_;
  std::string linesOut_;  // the lines on their way to the summary's writer
  bool wroteLines_ = false;
  int width_ = 0;
  bool statusShown_ = false;
  bool done_ = false;
};

}  // namespace zu::report
