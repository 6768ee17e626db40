// The run's report behind its lock: feeding, the status line's redraws and
// the conclusion, each taking the lock for what it does.
#include "report/live_report.h"

#include "report/status_line.h"

namespace zu::report {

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
}

bool LiveReport::Feed(std::string_view bytes, const std::string& source) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return false;
  rep_->Feed(bytes, source);
  return true;
}

void LiveReport::EndSource() {
  std::lock_guard<std::mutex> l(mu_);
  if (!done_) rep_->EndSource();
}

void LiveReport::Redraw() {
  std::lock_guard<std::mutex> l(mu_);
  if (done_ || !out_.status || rep_->events() == 0) return;
  (void)out_.status->Write(StatusRedraw(StatusLine(*rep_)));  // a status line is not worth an error
  statusShown_ = true;
}

std::optional<Conclusion> LiveReport::Conclude(bool failedAlready) {
  std::lock_guard<std::mutex> l(mu_);
  if (done_) return std::nullopt;
  done_ = true;
  if (statusShown_) (void)out_.status->Write(kStatusClear);  // the terminal has gone: nothing to clear
  rep_->Finish();
  Conclusion c;
  c.status = rep_->Passed() && !failedAlready ? 0 : 1;
  WriteReports(*rep_, record_.get(), out_, c.errors);
  if (!c.errors.empty()) c.status = 2;
  spool_.reset();  // its scratch file goes
  return c;
}

}  // namespace zu::report
