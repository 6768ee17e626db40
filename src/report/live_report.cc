// The run's report behind its lock: feeding, the status line's redraws and
// the conclusion, each taking the lock for what it does.
#include "report/live_report.h"

#include "base/terminal.h"
#include "report/status_line.h"
#include "report/terminal_text.h"

namespace zu::report {

namespace {

// Bytes of lines gathered while a file is read at full speed before they
// are written, so that they go out in few writes.
constexpr size_t kLinesBatch = size_t{64} << 10;

}  // namespace

base::Result<std::unique_ptr<LiveReport>> LiveReport::Create(const Options& opt, ReportOutputs out,
                                                             base::MonotonicClock clock) {
  std::unique_ptr<Spool> spool;
  if (out.junit) {
    auto file = FileSpool::Create(out.junit->ScratchStem());
    if (!file) return file.error();
    spool = std::move(file).value();
  } else {
    spool = std::make_unique<MemorySpool>();
  }
  Options o = opt;
  o.junit = out.junit != nullptr;
  const bool record = out.html != nullptr;
  return std::unique_ptr<LiveReport>(new LiveReport(std::move(out), std::move(spool), o, record, clock));
}

LiveReport::LiveReport(ReportOutputs out, std::unique_ptr<Spool> spool, const Options& opt, bool record,
                       base::MonotonicClock clock)
    : hasStatus_(out.status != nullptr), out_(std::move(out)), spool_(std::move(spool)) {
  rep_ = std::make_unique<Report>(opt, *spool_, clock);
  if (record) {
    record_ = std::make_unique<RunRecord>();
    rep_->AddRecorder(record_.get());
  }
  if (out_.lines && out_.summary) {
    lines_ = std::make_unique<FinishedLines>(*rep_, *out_.lines, out_.style.color);
    rep_->AddRecorder(lines_.get());
  }
  width_ = out_.statusWidth;
}

void LiveReport::clearStatus() {
  if (!statusShown_) return;
  (void)out_.status->Write(kStatusClear);  // the terminal has gone: nothing to clear
  statusShown_ = false;
}

void LiveReport::writeLines() {
  if (!lines_ || lines_->empty()) return;
  // The status line, on the same terminal, goes first; the ticker draws it
  // again below the lines.
  if (out_.statusSharesLines) clearStatus();
  linesOut_.clear();
  lines_->Take(linesOut_);
  (void)out_.summary->Write(linesOut_);  // a reader that has gone does not stop the run
  wroteLines_ = true;
}

bool LiveReport::Feed(std::string_view bytes, const std::string& source, bool more) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return false;
  rep_->Feed(bytes, source);
  if (!more || (lines_ && lines_->size() >= kLinesBatch)) writeLines();
  return true;
}

void LiveReport::ProgramEnded(const std::string& pkg, std::string how, const std::string& interruption) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return;
  if (!how.empty()) rep_->ProgramEnded(pkg, std::move(how));
  if (!interruption.empty()) rep_->Interrupted(interruption);
}

void LiveReport::EndSource() {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return;
  rep_->EndSource();
  writeLines();
}

bool LiveReport::Use(const std::function<void(Report&)>& f) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return false;
  f(*rep_);
  return true;
}

void LiveReport::Notice(std::string_view line) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_ || !out_.summary) return;
  if (lines_) {
    // Among the lines as tests finish, after those gathered so far.
    lines_->Notice(line);
    writeLines();
    return;
  }
  clearStatus();
  (void)out_.summary->Write(TerminalName(line) + "\n");  // a notice is not worth an error
}

void LiveReport::Redraw() {
  std::lock_guard<std::mutex> l(mu_);
  if (done_ || !out_.status || rep_->events() == 0) return;
  // Not in the middle of a line of dots or of output.
  if (out_.statusSharesLines && lines_ && !lines_->atLineStart()) return;
  if (base::TerminalResized()) width_ = base::TerminalWidth(base::StdFd::kErr);
  (void)out_.status->Write(StatusRedraw(StatusLine(*rep_, static_cast<size_t>(width_))));  // not worth an error
  statusShown_ = true;
}

std::optional<Conclusion> LiveReport::Conclude(bool failedAlready, const std::string& interruption) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return std::nullopt;
  done_ = true;
  clearStatus();
  if (!interruption.empty()) rep_->Interrupted(interruption);
  rep_->Finish();
  if (lines_) {
    // The tests that Finish left unfinished, and the end of an open line.
    lines_->EndLine();
    writeLines();
    if (wroteLines_) (void)out_.summary->Write("\n");
  }
  Conclusion c;
  c.status = rep_->Passed() && !failedAlready ? 0 : 1;
  WriteReports(*rep_, record_.get(), out_, c.errors);
  if (!c.errors.empty()) c.status = 2;
  spool_.reset();  // its scratch file goes
  return c;
}

}  // namespace zu::report
