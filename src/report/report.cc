// The report model: events applied to packages and their running tests,
// each test ending as one case under the -parents rule, and the attempts
// of tests run again in later streams.
#include "report/report.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "base/utf8.h"
#include "report/duration.h"
#include "report/event_time.h"
#include "report/junit_writer.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

// Lines that are not events named in the summary.
constexpr size_t kBadLinesShown = 20;
// Failed subtests named on the first line of an explained parent's output.
constexpr size_t kSubtestsNamed = 10;
// Tests that ended kept for their room, and the most output one may have had.
constexpr size_t kSpareTests = 32;
constexpr uint64_t kSpareOutput = 8 << 10;
// Names of subtests noted of a running top-level test that a test kept for
// its room may still hold room for.
constexpr size_t kSpareNames = 256;

uint64_t nameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }
// Output of tests that are not running, kept per package by name until
// their result comes (benchmarks, and tests in a transcript without
// progress lines, have no run event).
constexpr size_t kPendingTests = 16;

// The seconds of a verdict line that the test program prints last,
// "ok  \tpkg\t0.31s" or "FAIL\tpkg\t3.012s", with anything after the
// time ("(cached)", coverage).
std::optional<double> verdictSeconds(std::string_view line) {
  if (line.starts_with("ok  \t")) {
    line.remove_prefix(5);
  } else if (line.starts_with("FAIL\t")) {
    line.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  const size_t tab = line.find('\t');
  if (tab == 0 || tab == std::string_view::npos) return std::nullopt;
  line.remove_prefix(tab + 1);
  double v = 0;
  size_t i = 0;
  bool digits = false;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++) v = v * 10 + (line[i] - '0'), digits = true;
  if (i < line.size() && line[i] == '.') {
    double scale = 0.1;
    for (i++; i < line.size() && line[i] >= '0' && line[i] <= '9'; i++, scale /= 10) {
      v += (line[i] - '0') * scale;
      digits = true;
    }
  }
  if (!digits || i >= line.size() || line[i] != 's') return std::nullopt;
  i++;
  if (i < line.size() && line[i] != '\n' && line[i] != '\r' && line[i] != ' ' && line[i] != '\t') return std::nullopt;
  return v;
}

// The first `n` bytes of `s` or fewer, cut between characters.
std::string_view headOf(std::string_view s, size_t n) {
  if (s.size() <= n) return s;
  size_t at = 0;
  while (at < n) {
    const size_t size = std::max<size_t>(1, base::DecodeRune(s.substr(at)).size);
    if (at + size > n) break;
    at += size;
  }
  return s.substr(0, at);
}

// What an attempt is in the reports, by the -parents rule: not a case, a
// pass (with its output, for a benchmark), a pass that its failed subtests
// explain, a skip, a failure or an error.
enum class view { kNone, kPass, kOutput, kExplained, kSkip, kFail, kError };

template <typename Run>
view caseView(Parents parents, const Run& r) {
  const bool bad = r.outcome == Outcome::kFail || r.outcome == Outcome::kUnfinished;
  const bool explained = bad && r.failedSubtests > 0;
  if (parents == Parents::kLeaves && r.hasSubtests && !(bad && !explained)) return view::kNone;
  if (r.outcome == Outcome::kPass) return r.bench ? view::kOutput : view::kPass;
  if (parents == Parents::kExplained && explained) return view::kExplained;
  return r.outcome == Outcome::kSkip ? view::kSkip : r.outcome == Outcome::kFail ? view::kFail : view::kError;
}

}  // namespace

std::string DateTimeOf(std::string_view time) {
  // The shape, then each field's range; the day is checked against its
  // month, February's 29th against the year.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (time.size() < kShape.size()) return "";
  for (size_t i = 0; i < kShape.size(); i++) {
    if (kShape[i] == 'd' ? time[i] < '0' || time[i] > '9' : time[i] != kShape[i]) return "";
  }
  auto num = [time](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; i++) v = v * 10 + (time[i] - '0');
    return v;
  };
  const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year == 0 || month < 1 || month > 12 || day < 1) return "";
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return "";
  if (num(11, 2) > 23 || num(14, 2) > 59 || num(17, 2) > 59) return "";
  return std::string(time.substr(0, kShape.size()));
}

struct Report::test {
  std::string name;
  runningTests::iterator at;  // its place among the package's running tests
  test* parent = nullptr;
  KeptOutput out;
  uint64_t seq = 0;
  int64_t startNanos = 0;
  bool hasSubtests = false;
  uint64_t failedSubtests = 0;
  std::vector<std::string> failedNames;  // the first kSubtestsNamed
  attempted* again = nullptr;            // its earlier attempts, when this is a later one
  bool repeat = false;                   // it passed before: this run is no attempt and no case
  // A top-level test's subtests that had a result in this stream, by the
  // hashes of their names: which of them passed, should it not finish.
  std::vector<uint64_t> passedBelow;
  // Its running time: its clock runs while it is neither paused nor
  // hosting a running subtest.
  int64_t ranNanos = 0, since = 0;
  uint32_t runningKids = 0;
  bool paused = false;
  // Its paused stretches that ended, and the start of the one going on:
  // the status line's time of it is its wall time without them.
  int64_t pausedNanos = 0, pausedAt = 0;
  int64_t limitNanos = 0;  // a time limit ended it

  bool ticking() const { return !paused && runningKids == 0; }
  void stopClock(int64_t now) {
    if (ticking()) ranNanos += now - since;
  }
  int64_t ran(int64_t now) const { return ranNanos + (ticking() ? now - since : 0); }
};

// One attempt of a test, as its case needs it.
struct Report::attemptRun {
  Outcome outcome = Outcome::kFail;
  FailureType type = FailureType::kFailed;
  int64_t limitNanos = 0;  // the time limit that ended it
  std::optional<double> elapsed;
  std::string output;  // empty when it went to its package's output
  bool bench = false;
  bool hasSubtests = false;
  uint64_t failedSubtests = 0;
  std::vector<std::string> failedNames;
};

// A test whose first attempt failed or did not finish, or the package's
// own failure: its attempts, until its case is written when it passes or
// when the input ends.
struct Report::attempted {
  std::string name;
  bool own = false;    // the package's own case
  uint64_t order = 0;  // when its first attempt ended
  size_t slot = 0;     // its place among its package's cases
  size_t stream = 0;   // the stream of its latest attempt
  size_t attempts = 0;
  bool hadResult = false;        // an attempt ended with a result
  bool written = false;          // its case is written: nothing changes it any more
  std::vector<attemptRun> runs;  // oldest first; emptied when written
  // Of a top-level test whose latest attempt did not finish: its subtests
  // that had a result in that attempt, sorted hashes of their names.
  std::vector<uint64_t> passedBelow;
};

struct Report::package : Package {
  runningTests running;
  // Tests whose first attempt failed or did not finish, by name.
  std::map<std::string, std::unique_ptr<attempted>, std::less<>> failedTests;
  uint64_t streamFailures = 0;              // tests that failed or did not finish in this stream
  bool nextStream = false;                  // EndStreams: the next event begins a stream
  std::unordered_set<uint64_t> withResult;  // Options::noteResults: top-level tests, hashed
  // Output of tests not running, by name, oldest first.
  std::vector<std::pair<std::string, KeptOutput>> pending;
  std::optional<int64_t> firstTime;  // of its first event with a time
};

Report::Report(Options options, Spool& spool, base::MonotonicClock clock)
    : opt_(options), spool_(spool), clock_(clock), lines_(*this) {}
Report::~Report() = default;

void Report::Feed(std::string_view bytes, const std::string& source) {
  fedNanos_ = clock_();
  lines_.Feed(bytes, source);
}

void Report::EndSource() { lines_.EndSource(); }

void Report::OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason, std::string_view text) {
  badLines_++;
  if (badNotes_.size() < kBadLinesShown) {
    const std::string_view head = headOf(text, kBadLineText);
    badNotes_.push_back(
        {source + ":" + std::to_string(lineNo), std::string(reason), std::string(head), head.size() < text.size()});
  }
}

void Report::ProgramEnded(std::string_view pkg, std::string how) { packageOf(pkg).programEnd = std::move(how); }

Report::package& Report::packageOf(std::string_view name) {
  // Events of one package mostly follow one another.
  if (lastPackage_ && lastPackage_->name == name) return *lastPackage_;
  auto it = packageIndex_.find(name);
  if (it != packageIndex_.end()) return *(lastPackage_ = packages_[it->second].get());
  auto p = std::make_unique<package>();
  p->name = name;
  AppendXml(p->xmlName, name, true);
  p->index = packages_.size();
  p->out = KeptOutput(opt_.maxOutput);
  p->flakyFails = opt_.flakyFails;
  packageIndex_.emplace(std::string(name), p->index);
  packages_.push_back(std::move(p));
  return *(lastPackage_ = packages_.back().get());
}

// Gives null for a test that has not started or has already ended. The remembered test is only
// right while it runs, which is why finish() forgets it.
Report::test* Report::running(package& p, std::string_view name) {
  // Output mostly comes in runs of lines of one test.
  if (lastTest_ && lastTestPackage_ == &p && lastTest_->name == name) return lastTest_;
  auto it = p.running.find(name);
  if (it == p.running.end()) return nullptr;
  lastTestPackage_ = &p;
  return lastTest_ = it->second.get();
}

Report::test* Report::start(package& p, std::string_view name) {
  const bool sameAsLast = lastTest_ && lastTestPackage_ == &p;
  if (sameAsLast && lastTest_->name == name) return lastTest_;
  const auto at = p.running.lower_bound(name);
  if (at != p.running.end() && at->first == name) {
    lastTestPackage_ = &p;
    return lastTest_ = at->second.get();
  }
  // A test that ended left its map node, its name's and its output's room
  // behind for the next one.
  runningTests::node_type node;
  if (!spare_.empty()) {
    node = std::move(spare_.back());
    spare_.pop_back();
    node.key().assign(name);
  } else {
    runningTests one;
    one.emplace(std::string(name), std::make_unique<test>());
    node = one.extract(one.begin());
    node.mapped()->out = KeptOutput(opt_.maxOutput);
  }
  test* t = node.mapped().get();
  t->name.assign(name);
  t->parent = nullptr;
  t->out.clear();
  t->hasSubtests = false;
  t->failedSubtests = 0;
  t->failedNames.clear();
  t->again = nullptr;
  t->repeat = false;
  t->passedBelow.clear();
  t->ranNanos = 0;
  t->since = fedNanos_;
  t->runningKids = 0;
  t->paused = false;
  t->pausedNanos = 0;
  t->limitNanos = 0;
  t->seq = seq_++;
  t->startNanos = fedNanos_;
  // The parent is the longest running prefix that ends before a slash:
  // mostly the test looked up last.
  const size_t last = name.rfind('/');
  if (last != std::string::npos && last > 0 && sameAsLast && lastTest_->name == name.substr(0, last)) {
    t->parent = lastTest_;
  } else {
    for (size_t cut = last; cut != std::string::npos && cut > 0; cut = name.rfind('/', cut - 1)) {
      auto parent = p.running.find(name.substr(0, cut));
      if (parent != p.running.end()) {
        t->parent = parent->second.get();
        break;
      }
    }
  }
  if (t->parent) {
    t->parent->hasSubtests = true;
    t->parent->stopClock(fedNanos_);
    t->parent->runningKids++;
  }
  if (p.streams > 1 && !p.failedTests.empty()) classify(p, *t);
  // Output that came under its name before it started is its own.
  for (auto it = p.pending.begin(); it != p.pending.end(); ++it) {
    if (it->first == name) {
      scratch_.clear();
      it->second.AppendTo(scratch_);
      t->out.Append(scratch_);
      scratch_.clear();
      p.pending.erase(it);
      break;
    }
  }
  t->at = p.running.insert(at, std::move(node));
  lastTestPackage_ = &p;
  return lastTest_ = t;
}

void Report::OnEvent(const Event& e) {
  events_++;
  package& p = packageOf(e.Package);
  if (!p.firstTime && !e.Time.empty()) p.firstTime = ParseEventTime(e.Time);
  // The latest time of a package's own event, its final one mostly, for
  // the total's time.
  if (e.Test.empty() && !e.Time.empty()) lastTimeText_.assign(e.Time);
  const std::string_view a = e.Action;
  // After the final event, the next event other than output begins the
  // package's next stream.
  if (p.ended && (p.nextStream || !IsWord(a, "output"))) beginStream(p);
  const bool result = IsWord(a, "pass") || IsWord(a, "fail") || IsWord(a, "skip") || IsWord(a, "bench");
  // A test starts before the recorder sees its event, so that it is told
  // of a later attempt first.
  if (!e.Test.empty() && (result || IsWord(a, "run"))) start(p, e.Test);
  for (Recorder* r : eventRecorders_) r->Saw(p.index, e);
  if (p.timestamp.empty()) p.timestamp = DateTimeOf(e.Time);
  if (IsWord(a, "output")) {
    if (!e.hasOutput) return;
    // Mostly the output of a running test.
    if (test* t = e.Test.empty() ? nullptr : running(p, e.Test)) {
      t->out.Append(e.Output);
    } else {
      output(p, e);
    }
    return;
  }
  if (IsWord(a, "run")) return;  // started above
  if (IsWord(a, "pause") || IsWord(a, "cont")) {
    test* t = e.Test.empty() ? nullptr : running(p, e.Test);
    const bool pause = IsWord(a, "pause");
    if (t && t->paused != pause) {
      t->stopClock(fedNanos_);
      t->paused = pause;
      t->since = fedNanos_;
      if (pause) {
        t->pausedAt = fedNanos_;
      } else {
        t->pausedNanos += fedNanos_ - t->pausedAt;
      }
    }
    return;
  }
  if (!result) return;  // actions this reader does not know
  if (e.Test.empty()) {
    if (IsWord(a, "bench")) return;
    p.final = true;
    p.finalFailed = IsWord(a, "fail");
    p.elapsed = p.verdictElapsed.value_or(e.Elapsed.value_or(0));
    endPackage(p);
    return;
  }
  test* t = start(p, e.Test);
  const Outcome o = IsWord(a, "fail") ? Outcome::kFail : IsWord(a, "skip") ? Outcome::kSkip : Outcome::kPass;
  finish(p, *t, o, e.Elapsed, IsWord(a, "bench"));
}

void Report::output(package& p, const Event& e) {
  if (!e.Test.empty()) {
    // A test that has not started, or has ended: kept under its name until
    // its result, or with the package's output when no result comes.
    for (auto& [name, out] : p.pending) {
      if (name == e.Test) {
        out.Append(e.Output);
        return;
      }
    }
    flushPending(p, kPendingTests - 1);
    p.pending.emplace_back(std::string(e.Test), KeptOutput(opt_.maxOutput));
    p.pending.back().second.Append(e.Output);
    return;
  }
  if (const std::optional<double> v = verdictSeconds(e.Output)) {
    p.verdictElapsed = v;
    if (p.final) {
      // The verdict line after the final event: the stream's time.
      p.elapsed = *v;
      p.counts.time = p.earlierElapsed + *v;
    }
  }
  flushPending(p, 0);
  p.out.Append(e.Output);
}

void Report::flushPending(package& p, size_t keep) {
  if (p.pending.size() <= keep) return;
  const size_t n = p.pending.size() - keep;
  for (size_t i = 0; i < n; i++) {
    scratch_.clear();
    p.pending[i].second.AppendTo(scratch_);
    p.out.Append(scratch_);
    scratch_.clear();
  }
  p.pending.erase(p.pending.begin(), p.pending.begin() + static_cast<std::ptrdiff_t>(n));
}

void Report::finish(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench) {
  runningTests::node_type node = p.running.extract(t.at);
  if (lastTest_ == &t) lastTest_ = nullptr;
  if (t.parent && --t.parent->runningKids == 0) t.parent->since = fedNanos_;
  // A time limit ended it: it ran for as long as it was let.
  if (t.limitNanos > 0 && outcome == Outcome::kUnfinished) elapsed = static_cast<double>(t.ran(fedNanos_)) / 1e9;
  for (Recorder* r : recorders_) r->Ended(p.index, t.name, outcome, elapsed, t.out);
  // Children of this test that still run lose their parent.
  if (t.hasSubtests) {
    for (auto& [name, other] : p.running) {
      if (other->parent == &t) other->parent = nullptr;
    }
  }
  // A subtest with a result is noted with its top-level test, which may
  // not finish and run again.
  if (t.parent && (outcome == Outcome::kPass || outcome == Outcome::kSkip)) {
    test* top = t.parent;
    while (top->parent) top = top->parent;
    top->passedBelow.push_back(nameHash(t.name));
  }
  if (t.repeat) {
    repeated(p, t, outcome);
  } else {
    record(p, t, outcome, elapsed, bench);
  }
  if (t.passedBelow.capacity() > kSpareNames) std::vector<uint64_t>().swap(t.passedBelow);
  // A test of little output leaves its room to the next one.
  if (spare_.size() < kSpareTests && t.out.total() <= kSpareOutput) spare_.push_back(std::move(node));
}

void Report::classify(package& p, test& t) {
  auto notify = [&](size_t attempt) {
    for (Recorder* r : recorders_) r->Again(p.index, t.name, attempt);
  };
  if (auto it = p.failedTests.find(t.name); it != p.failedTests.end()) {
    attempted& a = *it->second;
    if (a.stream == p.streams) return;  // the same name twice in one stream: a case of its own
    if (a.written) {
      t.repeat = true;  // it passed in the end
      notify(0);
    } else {
      t.again = &a;
      notify(a.attempts + 1);
    }
    return;
  }
  // A subtest of a test run again: the nearest such ancestor tells whether
  // it ran before. After an attempt that finished, every subtest without
  // a failure of its own passed there; after one that did not, those its
  // top-level test noted did.
  for (const test* up = t.parent; up; up = up->parent) {
    if (up->repeat) {
      t.repeat = true;
    } else if (up->again) {
      if (up->again->runs.empty() || up->again->runs.back().outcome != Outcome::kUnfinished) {
        t.repeat = true;
      } else {
        const test* top = up;
        while (top->parent) top = top->parent;
        if (top->again &&
            std::binary_search(top->again->passedBelow.begin(), top->again->passedBelow.end(), nameHash(t.name))) {
          t.repeat = true;
        }
      }
    } else {
      continue;
    }
    break;
  }
  if (t.repeat) notify(0);
}

void Report::repeated(package& p, test& t, Outcome outcome) {
  // Its first pass stands; a failure now is its parent's, output and all.
  if (outcome != Outcome::kFail && outcome != Outcome::kUnfinished) return;
  if (t.out.empty()) return;
  if (t.parent) {
    t.parent->out.Append(t.out.Text());
  } else {
    p.out.Append(t.out.Text());
  }
}

void Report::record(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench) {
  const bool bad = outcome == Outcome::kFail || outcome == Outcome::kUnfinished;
  if (bad && t.parent) {
    t.parent->failedSubtests++;
    if (t.parent->failedNames.size() < kSubtestsNamed) t.parent->failedNames.push_back(t.name);
  }
  const bool hadResult = t.again && t.again->hadResult;
  p.results += outcome != Outcome::kUnfinished && !hadResult;
  if (opt_.noteResults && outcome != Outcome::kUnfinished && t.name.find('/') == std::string::npos) {
    p.withResult.insert(nameHash(t.name));
  }
  if (bad) p.streamFailures++;
  if (t.again && !t.again->runs.empty() && t.again->runs.back().outcome == Outcome::kFail) {
    failed_--;  // counted anew below
  }
  switch (outcome) {
    case Outcome::kPass: passed_++; break;
    case Outcome::kFail: failed_++; break;
    case Outcome::kSkip: skipped_++; break;
    case Outcome::kUnfinished: break;
  }
  if (elapsed) noteSlow(p, t, elapsed.value());

  const bool explained = bad && t.failedSubtests > 0;
  const bool noCase = opt_.parents == Parents::kLeaves && t.hasSubtests && !(bad && !explained);
  if (!t.again && !bad && (noCase || (outcome == Outcome::kPass && !bench))) {
    if (noCase) {
      // Not a case: its own output goes to its package's.
      if (!t.out.empty()) p.out.Append(t.out.Text());
      return;
    }
    // Most cases: a passing test, whose output is not written.
    p.counts.tests++;
    writeCase(p, t.name, outcome, "", elapsed, FailureType::kFailed);
    return;
  }
  attemptRun run;
  run.outcome = outcome;
  const bool timedOut = t.limitNanos > 0 && outcome == Outcome::kUnfinished;
  run.type = timedOut ? FailureType::kTimedOut : FailureTypeOf(outcome);
  if (timedOut) run.limitNanos = t.limitNanos;
  run.elapsed = elapsed;
  run.bench = bench;
  run.hasSubtests = t.hasSubtests;
  run.failedSubtests = t.failedSubtests;
  run.failedNames = t.failedNames;
  if (noCase) {
    if (!t.out.empty()) p.out.Append(t.out.Text());
  } else {
    run.output = t.out.Text();
  }
  // A top-level test that did not finish keeps what passed below it.
  std::vector<uint64_t> below;
  if (outcome == Outcome::kUnfinished && !t.parent && t.name.find('/') == std::string::npos) {
    below = std::move(t.passedBelow);
    std::sort(below.begin(), below.end());
  }
  if (t.again) {
    attempt(p, *t.again, std::move(run));
    t.again->passedBelow = std::move(below);
    return;
  }
  const bool taken = p.failedTests.count(t.name) > 0;
  if (!bad || taken) {
    // A case that cannot change: written now.
    attempted one;
    one.name = t.name;
    one.order = ended_++;
    one.stream = p.streams;
    one.attempts = 1;
    one.runs.push_back(std::move(run));
    if (bad) p.ownFailures++;
    writeAttempted(p, one, false);
    return;
  }
  // A failure: its case waits for the attempts that may follow.
  auto a = std::make_unique<attempted>();
  a->name = t.name;
  a->order = ended_++;
  if (opt_.junit) a->slot = spool_.Reserve(p.index);
  a->stream = p.streams;
  a->attempts = 1;
  a->hadResult = outcome != Outcome::kUnfinished;
  a->runs.push_back(std::move(run));
  a->passedBelow = std::move(below);
  p.ownFailures++;
  p.failedTests.emplace(t.name, std::move(a));
}

void Report::attempt(package& p, attempted& a, attemptRun run) {
  if (a.written) return;  // its case is final
  const bool bad = run.outcome == Outcome::kFail || run.outcome == Outcome::kUnfinished;
  a.stream = p.streams;
  a.attempts++;
  p.attempts = std::max(p.attempts, a.attempts);
  a.hadResult = a.hadResult || run.outcome != Outcome::kUnfinished;
  a.runs.push_back(std::move(run));
  if (bad) return;
  // A pass is final.
  p.ownFailures--;
  if (a.runs.back().outcome == Outcome::kPass) p.flaky++;
  writeAttempted(p, a, true);
}

void Report::writeAttempted(package& p, attempted& a, bool slotted) {
  auto viewOf = [this](const attemptRun& r) { return caseView(opt_.parents, r); };
  a.written = true;
  const attemptRun& last = a.runs.back();
  const view lastView = viewOf(last);
  std::vector<Attempt> elements;
  std::vector<EarlierAttempt> earlier;
  // A time-out's message names the limit.
  std::vector<std::string> messages(a.runs.size());
  for (size_t i = 0; i < a.runs.size(); i++) {
    if (a.runs[i].limitNanos > 0) messages[i] = "timed out after " + DurationText(a.runs[i].limitNanos);
  }
  for (size_t i = 0; i + 1 < a.runs.size(); i++) {
    const attemptRun& r = a.runs[i];
    const view v = viewOf(r);
    if (v != view::kFail && v != view::kError) continue;  // no failure of its own
    const bool error = v == view::kError;
    std::string_view message = error ? "did not finish" : "Failed";
    if (!messages[i].empty()) message = messages[i];
    elements.push_back({.error = error, .type = r.type, .message = message, .output = r.output});
    earlier.push_back({i + 1, r.outcome, r.type, r.elapsed, r.output});
  }
  if (lastView != view::kNone || !elements.empty()) {
    Outcome outcome = Outcome::kPass;
    std::string text;
    switch (lastView) {
      case view::kNone:
      case view::kPass: break;
      case view::kOutput: text = last.output; break;
      case view::kExplained:
        text = "failed subtests:";
        for (const std::string& n : last.failedNames) text += " " + n;
        if (last.failedSubtests > last.failedNames.size()) {
          text += " and " + std::to_string(last.failedSubtests - last.failedNames.size()) + " more";
        }
        text += "\n" + last.output;
        break;
      case view::kSkip: outcome = Outcome::kSkip, text = last.output; break;
      case view::kFail: outcome = Outcome::kFail, text = last.output; break;
      case view::kError: outcome = Outcome::kUnfinished, text = last.output; break;
    }
    p.counts.tests++;
    if (opt_.junit) {
      scratch_.clear();
      AppendCase(scratch_, p.xmlName, a.name, outcome, last.type, text, last.elapsed, elements, messages.back());
      if (slotted) {
        spool_.Fill(p.index, a.slot, scratch_);
      } else {
        spool_.Append(p.index, scratch_);
      }
    }
    const bool flaky = outcome == Outcome::kPass && !elements.empty();
    switch (outcome) {
      case Outcome::kPass: p.counts.flaky += flaky; break;
      case Outcome::kSkip: p.counts.skipped++; break;
      case Outcome::kFail: p.counts.failures++; break;
      case Outcome::kUnfinished: p.counts.errors++; break;
    }
    if (flaky || outcome == Outcome::kFail || outcome == Outcome::kUnfinished) {
      std::optional<double> elapsed = a.own ? std::nullopt : last.elapsed;
      withFailures_.push_back({a.order, Failure{p.name, a.name, outcome, elapsed, flaky ? "" : std::move(text),
                                                a.attempts, std::move(earlier), last.type}});
    }
  }
  // Only its name stays, for a later stream that runs it again.
  std::vector<attemptRun>().swap(a.runs);
  std::vector<uint64_t>().swap(a.passedBelow);
}

void Report::endPackage(package& p) {
  flushPending(p, 0);
  // Why the stream ended, when it is known: said after the output of each
  // test it cut short, and of the package's own case.
  std::string note;
  if (!p.programEnd.empty()) {
    note = p.programEnd;
  } else if (!interrupted_.empty() && finished_) {
    note = interrupted_ + ": the report covers the events read until then";
  }
  auto addNote = [&note](KeptOutput& out) {
    if (note.empty()) return;
    const std::string text = out.empty() ? "" : out.Text();
    out.Append(text.empty() || text.back() == '\n' ? note + "\n" : "\n" + note + "\n");
  };
  // Subtests end before their parents: the latest started first.
  std::vector<test*> open;
  for (auto& [name, t] : p.running) open.push_back(t.get());
  std::sort(open.begin(), open.end(), [](const test* a, const test* b) { return a->seq > b->seq; });
  for (test* t : open) {
    addNote(t->out);
    finish(p, *t, Outcome::kUnfinished, std::nullopt, false);
  }
  p.ended = true;
  // The package failed on its own, in this stream: a panic before any test,
  // an exit status, a program that could not start, or a stream cut short.
  const bool failedOnItsOwn = p.streamFailures == 0 && (!p.final || p.finalFailed);
  const auto own = p.failedTests.find(kPackageCase);
  attempted* a = own == p.failedTests.end() || own->second->written || !own->second->own ? nullptr : own->second.get();
  if (failedOnItsOwn) {
    attemptRun run;
    run.outcome = p.final ? Outcome::kFail : Outcome::kUnfinished;
    run.type = p.final ? FailureType::kPackageFailed : FailureType::kUnfinished;
    if (p.final) run.elapsed = p.elapsed;
    addNote(p.out);
    run.output = p.out.Text();
    p.out.clear();
    if (a) {
      attempt(p, *a, std::move(run));
    } else if (own == p.failedTests.end()) {
      auto first = std::make_unique<attempted>();
      first->name = kPackageCase;
      first->own = true;
      first->order = ended_++;
      if (opt_.junit) first->slot = spool_.Reserve(p.index);
      first->stream = p.streams;
      first->attempts = 1;
      first->runs.push_back(std::move(run));
      p.ownFailures++;
      p.failedTests.emplace(kPackageCase, std::move(first));
    } else {
      // A test of its own named "(package)" has the name: the package's
      // failure is a case of its own, written now.
      attempted one;
      one.name = kPackageCase;
      one.own = true;
      one.order = ended_++;
      one.stream = p.streams;
      one.attempts = 1;
      one.runs.push_back(std::move(run));
      p.ownFailures++;
      writeAttempted(p, one, false);
    }
  } else if (a && a->stream < p.streams) {
    // An earlier stream failed on its own, this one did not.
    attemptRun run;
    run.outcome = Outcome::kPass;
    run.elapsed = p.elapsed;
    attempt(p, *a, std::move(run));
  }
  p.counts.time = p.earlierElapsed + p.elapsed;
  if (p.firstTime) firstTime_ = std::min(firstTime_.value_or(*p.firstTime), *p.firstTime);
  noteLastTime();
  for (Recorder* r : recorders_) r->PackageEnded(p);
}

void Report::beginStream(package& p) {
  p.streams++;
  p.ended = false;
  p.nextStream = false;
  p.final = false;
  p.finalFailed = false;
  p.earlierElapsed += p.elapsed;
  p.elapsed = 0;
  p.verdictElapsed.reset();
  p.programEnd.clear();  // the next start tells its own end
  p.streamFailures = 0;
}

void Report::EndStreams() {
  EndSource();
  for (auto& p : packages_) {
    if (!p->ended || !p->running.empty()) endPackage(*p);
    p->nextStream = true;
  }
}

void Report::noteLastTime() {
  if (lastTimeText_.empty()) return;
  if (const std::optional<int64_t> t = ParseEventTime(lastTimeText_)) lastTime_ = std::max(lastTime_.value_or(*t), *t);
  lastTimeText_.clear();
}

void Report::Finish() {
  EndSource();
  if (finished_) return;
  finished_ = true;
  for (auto& p : packages_) {
    if (!p->ended || !p->running.empty()) {
      endPackage(*p);
    } else if (!interrupted_.empty()) {
      p->out.Append(interrupted_ + ": the report covers the events read until then\n");
    }
  }
  // The cases still failing in their last attempts.
  for (auto& p : packages_) {
    for (auto& [name, a] : p->failedTests) {
      if (!a->written) writeAttempted(*p, *a, true);
    }
  }
  std::stable_sort(withFailures_.begin(), withFailures_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, f] : withFailures_) {
    (f.outcome == Outcome::kPass ? flaky_ : failures_).push_back(std::move(f));
  }
  std::vector<std::pair<uint64_t, Failure>>().swap(withFailures_);
  noteLastTime();
}

Counts Report::StandingCounts(size_t pkg) const {
  const package& p = *packages_.at(pkg);
  Counts c = p.counts;
  // A case that waits for a later attempt counts as its latest attempt
  // ended: a failure or an error (or, explained by its subtests, a pass).
  for (const auto& [name, a] : p.failedTests) {
    if (a->written || a->runs.empty()) continue;
    const view v = caseView(opt_.parents, a->runs.back());
    if (v == view::kNone) continue;
    c.tests++;
    c.failures += v == view::kFail;
    c.errors += v == view::kError;
  }
  return c;
}

std::vector<FailingTest> Report::FailingTests(std::string_view pkg) const {
  std::vector<std::pair<uint64_t, FailingTest>> found;
  auto it = packageIndex_.find(pkg);
  if (it == packageIndex_.end()) return {};
  for (const auto& [name, a] : packages_[it->second]->failedTests) {
    if (a->written || a->own || a->runs.empty()) continue;
    const attemptRun& r = a->runs.back();
    found.push_back({a->order, {name, r.outcome, r.failedSubtests > 0, a->attempts}});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FailingTest> out;
  for (auto& [order, f] : found) out.push_back(std::move(f));
  return out;
}

bool Report::HasResult(std::string_view pkg, std::string_view test) const {
  auto it = packageIndex_.find(pkg);
  return it != packageIndex_.end() && packages_[it->second]->withResult.count(nameHash(test)) > 0;
}

void Report::writeCase(const package& p, std::string_view name, Outcome outcome, std::string_view output,
                       std::optional<double> elapsed, FailureType type) {
  if (!opt_.junit) return;
  scratch_.clear();
  AppendCase(scratch_, p.xmlName, name, outcome, type, output, elapsed);
  spool_.Append(p.index, scratch_);
}

void Report::noteSlow(const package& p, const test& t, double elapsed) {
  if (opt_.slowest == 0) return;
  if (slowest_.size() == opt_.slowest && elapsed <= slowest_.back().elapsed) return;
  SlowTest s{elapsed, p.name, t.name};
  auto at = std::upper_bound(slowest_.begin(), slowest_.end(), s,
                             [](const SlowTest& a, const SlowTest& b) { return a.elapsed > b.elapsed; });
  slowest_.insert(at, std::move(s));
  if (slowest_.size() > opt_.slowest) slowest_.pop_back();
}

Counts Report::totals() const {
  Counts c;
  double longest = 0;
  for (const auto& p : packages_) {
    c.add(p->counts);
    longest = std::max(longest, p->counts.time);
  }
  if (firstTime_ && lastTime_ && *lastTime_ >= *firstTime_) {
    const double span = static_cast<double>(*lastTime_ - *firstTime_) / 1e9;
    if (span >= longest * 0.9) c.time = span;
  }
  return c;
}

bool Report::Passed() const {
  if ((events_ == 0 && !nothingToRun_) || badLines_ > 0) return false;
  for (const auto& p : packages_) {
    if (p->Failed()) return false;
  }
  return true;
}

std::vector<PackageRow> Report::PackageRows() const {
  std::vector<PackageRow> rows;
  for (const auto& p : packages_) {
    rows.push_back({p->name, p->counts, p->results, p->attempts, p->Failed(), p->final, p->earlierElapsed + p->elapsed,
                    p->timestamp, p->programEnd});
  }
  return rows;
}

const Package& Report::packageAt(size_t i) const { return *packages_[i]; }

std::vector<RunningTest> Report::RunningFor(double seconds) const {
  const int64_t now = clock_();
  std::vector<RunningTest> out;
  for (const auto& p : packages_) {
    for (const auto& [name, t] : p->running) {
      const double ran = static_cast<double>(t->ran(now)) / 1e9;
      if (ran >= seconds) out.push_back({p->name, name, ran});
    }
  }
  std::sort(out.begin(), out.end(), [](const RunningTest& a, const RunningTest& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.test < b.test;
  });
  return out;
}

bool Report::TimedOut(std::string_view pkg, std::string_view test, int64_t limitNanos) {
  auto it = packageIndex_.find(pkg);
  if (it == packageIndex_.end()) return false;
  package& p = *packages_[it->second];
  auto t = p.running.find(test);
  if (t == p.running.end()) return false;
  t->second->limitNanos = limitNanos;
  return true;
}

Progress Report::progress() const {
  Progress pr{.passed = passed_, .failed = failed_, .skipped = skipped_};
  const test* oldest = nullptr;
  for (const auto& p : packages_) {
    for (const auto& [name, t] : p->running) {
      pr.running++;
      if (t->paused) {
        pr.paused++;
      } else if (!oldest || t->seq < oldest->seq) {
        oldest = t.get();  // the first started
      }
    }
  }
  if (oldest) {
    pr.oldest = &oldest->name;
    pr.oldestRunNanos = std::max<int64_t>(0, clock_() - oldest->startNanos - oldest->pausedNanos);
  }
  return pr;
}

}  // namespace zu::report
