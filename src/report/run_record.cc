// The recorder of test runs: each run, pause, continue and result event
// noted against the test it names, and each test's outcome from the model;
// a later attempt moves the earlier one aside.
#include "report/run_record.h"

#include <algorithm>
#include <cmath>

#include "report/event_time.h"
#include "report/skip_reason.h"

namespace zu::report {

// Builds the map key in key_, reusing its memory. The number holds no NUL, so package 1 with test
// 2x and package 12 with test x get different keys. Ended relies on key_ still being set after
// running returns.
void RunRecord::key(size_t pkg, std::string_view test) {
  key_.assign(std::to_string(pkg));
  key_.push_back('\0');
  key_.append(test);
}

TestRun* RunRecord::running(size_t pkg, std::string_view test, bool create) {
  key(pkg, test);
  auto it = running_.find(key_);
  if (it != running_.end()) return it->second == kPassedOver ? nullptr : &tests_[it->second];
  if (!create) return nullptr;
  // The size before the append is the new test's index, so the map entry has to be made first. The
  // pointer returned below holds only until tests_ grows again.
  running_.emplace(key_, tests_.size());
  tests_.emplace_back();
  tests_.back().pkg = pkg;
  tests_.back().name = test;
  return &tests_.back();
}

void RunRecord::Saw(size_t pkg, const Event& e) {
  const std::optional<int64_t> t = ParseEventTime(e.Time);
  if (pkgLast_.size() <= pkg) pkgLast_.resize(pkg + 1);
  if (t) {
    if (!first_ || *t < *first_) {
      first_ = t;
      firstText_ = e.Time;
    }
    if (!last_ || *t > *last_) last_ = t;
    if (!pkgLast_[pkg] || *t > *pkgLast_[pkg]) pkgLast_[pkg] = t;
  }
  const std::string_view a = e.Action;
  // Output and package events count for the times above but touch no test.
  if (e.Test.empty() || a == "output") return;
  if (a == "run") {
    TestRun* r = running(pkg, e.Test, true);
    if (r && !r->run) r->run = t;
  } else if (a == "pause") {
    TestRun* r = running(pkg, e.Test, false);
    if (r && t && !r->pausedAt) r->pausedAt = t;
  } else if (a == "cont") {
    TestRun* r = running(pkg, e.Test, false);
    if (r && r->pausedAt && t) {
      // Past kPausesKept the stretch is dropped, yet pausedAt is still cleared so that the next
      // pause can be noted. A continue dated before its pause gives an empty stretch.
      if (r->pauses.size() < kPausesKept) r->pauses.push_back({*r->pausedAt, std::max(*r->pausedAt, *t)});
      r->pausedAt.reset();
    }
  } else if (a == "pass" || a == "fail" || a == "skip" || a == "bench") {
    TestRun* r = running(pkg, e.Test, true);
    if (r) r->end = t;
  }
}

void RunRecord::Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
                      const KeptOutput& out) {
  TestRun* r = running(pkg, test, true);
  if (!r) {
    // The mark set by Again lasts for one run; without this a later run of the name would be
    // passed over too.
    running_.erase(key_);
    return;
  }
  r->outcome = outcome;
  r->ended = true;
  r->elapsed = elapsed;
  if (outcome == Outcome::kSkip) r->reason = SkipReason(out.Text()).substr(0, kReasonKept);
  // Fixes the end now, because the package's last time may still move on. EndOf below reads it.
  if (outcome == Outcome::kUnfinished && !r->end) r->stop = lastOf(pkg);
  const int64_t end = EndOf(*r);
  if (r->pausedAt) {
    if (r->pauses.size() < kPausesKept) r->pauses.push_back({*r->pausedAt, std::max(*r->pausedAt, end)});
    r->pausedAt.reset();
  }
  if (outcome == Outcome::kFail || outcome == Outcome::kUnfinished) {
    // Again finds the test to reopen through this index, so it must be copied before the running
    // entry is erased.
    failed_[key_] = running_[key_];
  } else {
    failed_.erase(key_);
  }
  running_.erase(key_);
}

void RunRecord::Again(size_t pkg, const std::string& test, size_t attempt) {
  key(pkg, test);
  auto it = failed_.find(key_);
  if (attempt == 0) {
    running_[key_] = kPassedOver;
    return;
  }
  if (it == failed_.end()) return;  // a test of its own
  TestRun& r = tests_[it->second];
  // The start and end are worked out from the fields cleared below, so this comes first.
  r.earlier.push_back({StartOf(r), EndOf(r), std::move(r.pauses), r.outcome, r.elapsed});
  r.run.reset();
  r.end.reset();
  r.stop.reset();
  r.pauses.clear();
  r.pausedAt.reset();
  r.outcome = Outcome::kUnfinished;
  r.ended = false;
  r.elapsed.reset();
  r.reason.clear();
  r.attempts = attempt;
  running_[key_] = it->second;
  failed_.erase(it);
}

std::optional<int64_t> RunRecord::lastOf(size_t pkg) const {
  return pkg < pkgLast_.size() ? pkgLast_[pkg] : std::nullopt;
}

std::optional<int64_t> RunRecord::StartOf(const TestRun& t) const {
  if (t.run) return t.run;
  if (!t.end) return std::nullopt;
  // The limit of 1e9 seconds keeps the nanoseconds within 64 bits. An end at 5 s with 1.5 s
  // elapsed starts at 3.5 s, but not before the first event.
  const double back = t.elapsed && std::isfinite(*t.elapsed) ? std::clamp(*t.elapsed, 0.0, 1e9) : 0.0;
  const int64_t start = *t.end - static_cast<int64_t>(back * 1e9);
  return first_ ? std::max(start, *first_) : start;
}

int64_t RunRecord::EndOf(const TestRun& t) const {
  const std::optional<int64_t> start = StartOf(t);
  // Takes the first that is known: result, stop, the package's last event, the start, then 0.
  int64_t end = t.end ? *t.end : t.stop ? *t.stop : lastOf(t.pkg).value_or(start.value_or(0));
  return start ? std::max(end, *start) : end;
}

}  // namespace zu::report
