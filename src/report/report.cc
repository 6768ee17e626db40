// The report model: events applied to packages and their running tests,
// each test ending as one case under the -parents rule.
#include "report/report.h"

#include <algorithm>

#include "base/utf8.h"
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

}  // namespace

struct Report::test {
  std::string name;
  runningTests::iterator at;  // its place among the package's running tests
  test* parent = nullptr;
  KeptOutput out;
  uint64_t seq = 0;
  int64_t startNanos = 0;
  int64_t pausedNanos = 0;  // its paused stretches that ended
  int64_t pausedAt = 0;     // the start of the one going on
  bool paused = false;
  bool hasSubtests = false;
  uint64_t failedSubtests = 0;
  std::vector<std::string> failedNames;  // the first kSubtestsNamed
};

struct Report::package : Package {
  runningTests running;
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
  packageIndex_.emplace(std::string(name), p->index);
  packages_.push_back(std::move(p));
  return *(lastPackage_ = packages_.back().get());
}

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
  t->pausedNanos = 0;
  t->paused = false;
  t->failedSubtests = 0;
  t->failedNames.clear();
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
  if (t->parent) t->parent->hasSubtests = true;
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
  for (Recorder* r : eventRecorders_) r->Saw(p.index, e);
  if (!p.firstTime && !e.Time.empty()) p.firstTime = ParseEventTime(e.Time);
  // The latest time of a package's own event, its final one mostly, for
  // the total's time.
  if (e.Test.empty() && !e.Time.empty()) lastTimeText_.assign(e.Time);
  if (p.timestamp.empty() && e.Time.size() >= 19) {
    // The local date and time to the second: the first 19 characters.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    bool ok = true;
    for (size_t i = 0; i < kShape.size() && ok; i++) {
      ok = kShape[i] == 'd' ? e.Time[i] >= '0' && e.Time[i] <= '9' : e.Time[i] == kShape[i];
    }
    if (ok) p.timestamp = std::string(e.Time.substr(0, kShape.size()));
  }
  const std::string_view a = e.Action;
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
  if (IsWord(a, "run")) {
    if (!e.Test.empty()) start(p, e.Test);
    return;
  }
  if (IsWord(a, "pause") || IsWord(a, "cont")) {
    test* t = e.Test.empty() || !opt_.pauses ? nullptr : running(p, e.Test);
    const bool pause = IsWord(a, "pause");
    if (!t || t->paused == pause) return;
    t->paused = pause;
    if (pause) {
      t->pausedAt = fedNanos_;
    } else {
      t->pausedNanos += fedNanos_ - t->pausedAt;
    }
    return;
  }
  const bool result = IsWord(a, "pass") || IsWord(a, "fail") || IsWord(a, "skip") || IsWord(a, "bench");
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
    if (p.final) p.elapsed = p.counts.time = *v;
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
  for (Recorder* r : recorders_) r->Ended(p.index, t.name, outcome, elapsed, t.out);
  // Children of this test that still run lose their parent.
  if (t.hasSubtests) {
    for (auto& [name, other] : p.running) {
      if (other->parent == &t) other->parent = nullptr;
    }
  }
  record(p, t, outcome, elapsed, bench);
  // A test of little output leaves its room to the next one.
  if (spare_.size() < kSpareTests && t.out.total() <= kSpareOutput) spare_.push_back(std::move(node));
}

void Report::record(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench) {
  const bool bad = outcome == Outcome::kFail || outcome == Outcome::kUnfinished;
  if (bad && t.parent) {
    t.parent->failedSubtests++;
    if (t.parent->failedNames.size() < kSubtestsNamed) t.parent->failedNames.push_back(t.name);
  }
  p.results += outcome != Outcome::kUnfinished;
  if (bad) p.ownFailures++;
  switch (outcome) {
    case Outcome::kPass: passed_++; break;
    case Outcome::kFail: failed_++; break;
    case Outcome::kSkip: skipped_++; break;
    case Outcome::kUnfinished: break;
  }
  if (elapsed) noteSlow(p, t, *elapsed);

  const bool explained = bad && t.failedSubtests > 0;
  if (opt_.parents == Parents::kLeaves && t.hasSubtests && !(bad && !explained)) {
    // Not a case: its own output goes to its package's.
    if (!t.out.empty()) p.out.Append(t.out.Text());
    return;
  }
  if (outcome == Outcome::kPass && !bench) {
    // Most cases: a passing test, whose output is not written.
    p.counts.tests++;
    writeCase(p, t.name, outcome, "", elapsed);
    return;
  }
  std::string output = t.out.Text();
  if (opt_.parents == Parents::kExplained && explained) {
    std::string first = "failed subtests:";
    for (const std::string& n : t.failedNames) first += " " + n;
    if (t.failedSubtests > t.failedNames.size()) {
      first += " and " + std::to_string(t.failedSubtests - t.failedNames.size()) + " more";
    }
    p.counts.tests++;
    writeCase(p, t.name, Outcome::kPass, first + "\n" + output, elapsed);
    return;
  }
  p.counts.tests++;
  writeCase(p, t.name, outcome, output, elapsed);  // a passing benchmark's output is kept
  switch (outcome) {
    case Outcome::kPass: break;
    case Outcome::kSkip: p.counts.skipped++; break;
    case Outcome::kFail:
      p.counts.failures++;
      failures_.push_back({p.name, t.name, outcome, elapsed, std::move(output)});
      break;
    case Outcome::kUnfinished:
      p.counts.errors++;
      failures_.push_back({p.name, t.name, outcome, elapsed, std::move(output)});
      break;
  }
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
  if (p.ownFailures == 0 && p.Failed()) {
    // The package failed on its own: a panic before any test, an exit
    // status, a program that could not start, or a stream cut short.
    addNote(p.out);
    std::string output = p.out.Text();
    p.out.clear();
    p.counts.tests++;
    const Outcome o = p.final ? Outcome::kFail : Outcome::kUnfinished;
    if (p.final) {
      p.counts.failures++;
      writeCase(p, kPackageCase, o, output, p.elapsed);
    } else {
      p.counts.errors++;
      writeCase(p, kPackageCase, o, output, std::nullopt);
    }
    failures_.push_back({p.name, std::string(kPackageCase), o, std::nullopt, std::move(output)});
    p.ownFailures++;
  }
  p.counts.time = p.elapsed;
  if (p.firstTime) firstTime_ = std::min(firstTime_.value_or(*p.firstTime), *p.firstTime);
  noteLastTime();
  for (Recorder* r : recorders_) r->PackageEnded(p);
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
  noteLastTime();
}

void Report::writeCase(const package& p, std::string_view name, Outcome outcome, std::string_view output,
                       std::optional<double> elapsed) {
  if (!opt_.junit) return;
  scratch_.clear();
  AppendCase(scratch_, p.xmlName, name, outcome, output, elapsed);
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
  if (events_ == 0 || badLines_ > 0) return false;
  for (const auto& p : packages_) {
    if (p->Failed()) return false;
  }
  return true;
}

std::vector<PackageRow> Report::PackageRows() const {
  std::vector<PackageRow> rows;
  for (const auto& p : packages_) {
    rows.push_back({p->name, p->counts, p->results, p->Failed(), p->final, p->elapsed, p->timestamp, p->programEnd});
  }
  return rows;
}

const Package& Report::packageAt(size_t i) const { return *packages_[i]; }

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
