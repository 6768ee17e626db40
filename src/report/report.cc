// The report model: events applied to packages and their running tests,
// each test ending as one case under the -parents rule, and the two texts
// made of them at the end.
#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/skip_reason.h"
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

// "%.3f" of `s`, as written to `out`. The times of tests are small and
// positive: their thousandths are found by integer arithmetic, unless the
// product with 1000 lies so near a half that its rounding error could turn
// the result; the rest goes through the C library.
void appendSeconds3(std::string& out, double s) {
  // Negative zero passes `s >= 0`, so its sign is tested apart, and NaN fails the comparison; both
  // go to snprintf. Below 1e6 the product stays under 1e9, well inside the integer's range.
  if (s >= 0 && s < 1e6 && !std::signbit(s)) {
    const double x = s * 1000;
    const double whole = std::floor(x);
    const double frac = x - whole;
    // 0.0126 gives 12.6, whose fraction is clear of a half, so n becomes 13. 1.2345 gives about
    // 1234.5, where the rounding error of the product could decide the last digit, so it is left
    // to snprintf.
    if (std::abs(frac - 0.5) > 1e-6) {
      const uint64_t n = static_cast<uint64_t>(whole) + (frac > 0.5);
      char buf[32];
      char* end = buf + sizeof buf;
      char* at = end;
      uint64_t v = n;
      // Digits are laid down from the right, at least four of them so that a zero stands before
      // the point: 13 is written 3, 1, 0, then the point, then 0, which reads 0.013.
      for (int digits = 0; digits < 4 || v > 0; digits++) {
        if (digits == 3) *--at = '.';
        *--at = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      out.append(at, static_cast<size_t>(end - at));
      return;
    }
  }
  // At most 63 characters: a time of 1e60 seconds is cut short.
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.3f", s);
  // snprintf returns the length it wanted to write, or a negative number on failure, so the count
  // is held between 0 and the 63 characters that buf can have.
  out.append(buf, std::min(sizeof buf - 1, static_cast<size_t>(std::max(0, n))));
}

std::string seconds3(double s) {
  std::string out;
  appendSeconds3(out, s);
  return out;
}

std::string seconds2(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", s);
  return buf;
}

// A skipped case's message: its own lines, or a word when it logged none.
std::string skipMessage(const std::string& output) {
  std::string msg = SkipReason(output);
  return msg.empty() ? "Skipped" : msg;
}

}  // namespace

// A started test, owned by its package's `running` map through a pointer, so its address holds
// while the map changes. Ended tests are used again through spare_, so start() must reset each
// field declared here.
struct Report::test {
  std::string name;
  // Not owned. finish() clears it in the children that outlive their parent.
  test* parent = nullptr;
  KeptOutput out;
  // The order of starting across the whole report; endPackage sorts by it.
  uint64_t seq = 0;
  int64_t startNanos = 0;
  bool hasSubtests = false;
  uint64_t failedSubtests = 0;
  std::vector<std::string> failedNames;  // the first kSubtestsNamed
};

// One package, made at the first event that names it. `index` is its place in packages_ and also
// the key under which its cases are spooled and the recorder is told of it.
struct Report::package {
  std::string name;
  std::string xmlName;  // the name as the value of an attribute
  size_t index = 0;
  std::string timestamp;
  KeptOutput out;
  runningTests running;
  Counts counts;
  uint64_t ownFailures = 0;  // tests that failed or did not finish, whatever the mode
  uint64_t results = 0;      // tests with a result
  // `final` means that the package's own pass, fail or skip event came. `ended` means that
  // endPackage ran, which Finish also brings about for a package whose stream stopped early, so
  // `ended` can hold without `final`.
  bool final = false;
  bool ended = false;
  std::string finalAction;
  double elapsed = 0;
};

// The report gives itself to the line reader as the sink: bytes passed to Feed come back as calls
// of OnEvent or OnBadLine.
Report::Report(Options options, Spool& spool) : opt_(options), spool_(spool), lines_(*this) {}
Report::~Report() = default;

void Report::Feed(std::string_view bytes, const std::string& source) { lines_.Feed(bytes, source); }

void Report::EndSource() { lines_.EndSource(); }

// The event's views die with this call, so Apply copies whatever the report keeps into its own
// strings.
void Report::OnEvent(const Event& e) { Apply(e); }

void Report::OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason) {
  BadLine(source, lineNo, reason);
}

// Each bad line is counted, but only the first kBadLinesShown keep their text, so a stream of
// garbage cannot fill memory. A single one is enough to make Passed() false.
void Report::BadLine(std::string_view source, uint64_t lineNo, std::string_view reason) {
  badLines_++;
  if (badNotes_.size() < kBadLinesShown) {
    badNotes_.push_back({std::string(source) + ":" + std::to_string(lineNo), std::string(reason)});
  }
}

Report::package& Report::packageOf(std::string_view name) {
  // Events of one package mostly follow one another.
  if (lastPackage_ && lastPackage_->name == name) return *lastPackage_;
  // A new package goes to the end of packages_, so suites and summary lines come in the order in
  // which packages first appeared. The vector holds pointers, which keeps lastPackage_ valid when
  // it grows.
  auto it = packageIndex_.find(name);
  if (it != packageIndex_.end()) return *(lastPackage_ = packages_[it->second].get());
  auto p = std::make_unique<package>();
  p->name = name;
  // Escaped once here, because writeCase puts it into each case of the package.
  AppendXml(p->xmlName, name, true);
  p->index = packages_.size();
  p->out = KeptOutput(opt_.maxOutput);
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

// Returns the test if it already runs, so a repeated "run" event neither restarts its clock nor
// drops its output.
Report::test* Report::start(package& p, std::string_view name, int64_t nowNanos) {
  if (test* t = running(p, name)) return t;
  // A test that ended left its map node, its name's and its output's room
  // behind for the next one.
  runningTests::node_type node;
  if (!spare_.empty()) {
    node = std::move(spare_.back());
    spare_.pop_back();
    // The key of a map node may be changed only while the node is outside a map, as it is here.
    node.key().assign(name);
  } else {
    // A map node cannot be built by itself, so a map of one element is made and its node taken
    // out.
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
  t->seq = seq_++;
  t->startNanos = nowNanos;
  // The parent is the longest running prefix that ends before a slash.
  for (size_t cut = name.rfind('/'); cut != std::string::npos && cut > 0; cut = name.rfind('/', cut - 1)) {
    // For TestA/x/y the names TestA/x and then TestA are looked up. A subtest's own name may hold
    // a slash, so when TestA/x is not running the search goes on to TestA.
    auto parent = p.running.find(name.substr(0, cut));
    if (parent != p.running.end()) {
      t->parent = parent->second.get();
      t->parent->hasSubtests = true;
      break;
    }
  }
  // running() found no such name above, so the insert cannot meet a duplicate. The move leaves `t`
  // valid, since the test itself stays where it was allocated.
  p.running.insert(std::move(node));
  lastTestPackage_ = &p;
  return lastTest_ = t;
}

void Report::Apply(const Event& e, int64_t nowNanos) {
  events_++;
  package& p = packageOf(e.Package);
  // The recorder sees each event before it takes effect, including those ignored below.
  if (recorder_) recorder_->Saw(p.index, e);
  if (p.timestamp.empty() && e.Time.size() >= 19) {
    // The local date and time to the second: the first 19 characters.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    bool ok = true;
    for (size_t i = 0; i < kShape.size() && ok; i++) {
      ok = kShape[i] == 'd' ? e.Time[i] >= '0' && e.Time[i] <= '9' : e.Time[i] == kShape[i];
    }
    // An event whose time has another shape leaves the timestamp empty, and a later event of the
    // package may still set it.
    if (ok) p.timestamp = std::string(e.Time.substr(0, kShape.size()));
  }
  const std::string_view a = e.Action;
  if (IsWord(a, "output")) {
    if (!e.hasOutput) return;
    // Output does not start a test: what names a test that is not running, before its start or
    // after its end, is kept with the package.
    if (test* t = e.Test.empty() ? nullptr : running(p, e.Test)) {
      t->out.Append(e.Output);
    } else {
      p.out.Append(e.Output);
    }
    return;
  }
  if (IsWord(a, "run")) {
    if (!e.Test.empty()) start(p, e.Test, nowNanos);
    return;
  }
  const bool result = IsWord(a, "pass") || IsWord(a, "fail") || IsWord(a, "skip") || IsWord(a, "bench");
  if (!result) return;  // pause, cont, and actions this reader does not know
  if (e.Test.empty()) {
    // A "bench" event without a test is not the end of the package.
    if (IsWord(a, "bench")) return;
    p.final = true;
    p.finalAction = a;
    p.elapsed = e.Elapsed.value_or(0);
    endPackage(p);
    return;
  }
  // A result whose "run" event never came still starts the test here, so that it becomes a case
  // like the others.
  test* t = start(p, e.Test, nowNanos);
  const Outcome o = IsWord(a, "fail") ? Outcome::kFail : IsWord(a, "skip") ? Outcome::kSkip : Outcome::kPass;
  finish(p, *t, o, e.Elapsed, IsWord(a, "bench"));
}

void Report::finish(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench) {
  // From here the node alone owns `t`. It goes to spare_ or is destroyed on return, so callers
  // must not use the test after finish().
  runningTests::node_type node = p.running.extract(t.name);
  if (lastTest_ == &t) lastTest_ = nullptr;
  if (recorder_) recorder_->Ended(p.index, t.name, outcome, elapsed, t.out);
  // Children of this test that still run lose their parent.
  if (t.hasSubtests) {
    for (auto& [name, other] : p.running) {
      // Otherwise a child ending later would report its failure to a freed test, or to an
      // unrelated one that took over the same node.
      if (other->parent == &t) other->parent = nullptr;
    }
  }
  record(p, t, outcome, elapsed, bench);
  // A test of little output leaves its room to the next one.
  if (spare_.size() < kSpareTests && t.out.total() <= kSpareOutput) spare_.push_back(std::move(node));
}

// Turns an ended test into a case, or into none, under the -parents rule. It relies on subtests
// ending before their parent, as their failures must be counted in the parent by the time the
// parent is judged.
void Report::record(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench) {
  const bool bad = outcome == Outcome::kFail || outcome == Outcome::kUnfinished;
  if (bad && t.parent) {
    t.parent->failedSubtests++;
    if (t.parent->failedNames.size() < kSubtestsNamed) t.parent->failedNames.push_back(t.name);
  }
  p.results += outcome != Outcome::kUnfinished;
  if (bad) p.ownFailures++;
  switch (outcome) {
    // These count each test with a result, for StatusLine, whereas p.counts holds only what became
    // a case. Under kLeaves the two can differ.
    case Outcome::kPass: passed_++; break;
    case Outcome::kFail: failed_++; break;
    case Outcome::kSkip: skipped_++; break;
    case Outcome::kUnfinished: break;
  }
  if (elapsed) noteSlow(p, t, *elapsed);

  const bool explained = bad && t.failedSubtests > 0;
  // Under kLeaves a test with subtests is a case only when it went wrong and no subtest did. With
  // one of two subtests failed it is left out; if both passed and it failed itself, it stays.
  if (opt_.parents == Parents::kLeaves && t.hasSubtests && !(bad && !explained)) {
    // Not a case: its own output goes to its package's.
    if (!t.out.empty()) p.out.Append(t.out.Text());
    return;
  }
  if (outcome == Outcome::kPass && !bench) {
    // Most cases: a passing test, whose output is not written.
    p.counts.tests++;
    writeCase(p, t.name, "", "", "", "", elapsed);
    return;
  }
  std::string output = t.out.Text();
  // Such a parent is written as a passing case, so one broken subtest does not count as two
  // failures. With 12 failed subtests, ten are named and "and 2 more" follows.
  if (opt_.parents == Parents::kExplained && explained) {
    std::string first = "failed subtests:";
    for (const std::string& n : t.failedNames) first += " " + n;
    if (t.failedSubtests > t.failedNames.size()) {
      first += " and " + std::to_string(t.failedSubtests - t.failedNames.size()) + " more";
    }
    p.counts.tests++;
    writeCase(p, t.name, "", "", "", first + "\n" + output, elapsed);
    return;
  }
  p.counts.tests++;
  switch (outcome) {
    case Outcome::kPass: writeCase(p, t.name, "", "", "", bench ? output : std::string(), elapsed); break;
    case Outcome::kSkip:
      p.counts.skipped++;
      writeCase(p, t.name, "skipped", skipMessage(output), "", output, elapsed);
      break;
    case Outcome::kFail:
      p.counts.failures++;
      writeCase(p, t.name, "failure", "Failed", output, "", elapsed);
      // The output is moved away, so this must come after writeCase has read it.
      failures_.push_back({p.name, t.name, outcome, elapsed, std::move(output)});
      break;
    case Outcome::kUnfinished:
      p.counts.errors++;
      writeCase(p, t.name, "error", "did not finish", output, "", elapsed);
      failures_.push_back({p.name, t.name, outcome, elapsed, std::move(output)});
      break;
  }
}

void Report::endPackage(package& p) {
  // Subtests end before their parents: the latest started first.
  std::vector<test*> open;
  // Gathered first, because finish() takes tests out of `running` and would break a loop over it.
  for (auto& [name, t] : p.running) open.push_back(t.get());
  std::sort(open.begin(), open.end(), [](const test* a, const test* b) { return a->seq > b->seq; });
  for (test* t : open) finish(p, *t, Outcome::kUnfinished, std::nullopt, false);
  p.ended = true;
  const bool failed = !p.final || p.finalAction == "fail";
  // When a test already accounts for the failure, no case is added for the package itself.
  if (failed && p.ownFailures == 0) {
    // The package failed on its own: a panic before any test, an exit
    // status, a program that could not start, or a stream cut short.
    std::string output = p.out.Text();
    // The output now belongs to the added case; left here, WriteJUnit would write it again as the
    // suite's system-out.
    p.out.clear();
    p.counts.tests++;
    const Outcome o = p.final ? Outcome::kFail : Outcome::kUnfinished;
    if (p.final) {
      p.counts.failures++;
      writeCase(p, kPackageCase, "failure", "Failed", output, "", p.elapsed);
    } else {
      p.counts.errors++;
      writeCase(p, kPackageCase, "error", "did not finish", output, "", std::nullopt);
    }
    failures_.push_back({p.name, std::string(kPackageCase), o, std::nullopt, std::move(output)});
    // Also keeps a second call for this package from adding the case again.
    p.ownFailures++;
  }
  p.counts.time = p.elapsed;
}

void Report::Finish() {
  // A last line without a line feed may still hold an event, so it is read before packages are
  // closed.
  EndSource();
  if (finished_) return;
  finished_ = true;
  for (auto& p : packages_) {
    // Tests that started after their package's final event are still running, and need a second
    // endPackage.
    if (!p->ended || !p->running.empty()) endPackage(*p);
  }
}

// Spools one testcase element under the package's index, in the order in which tests end. Callers
// update the counts themselves, so these hold even when no JUnit output is wanted and this returns
// at once.
void Report::writeCase(package& p, std::string_view name, std::string_view element, std::string_view message,
                       std::string_view body, std::string_view systemOut, std::optional<double> elapsed) {
  if (!opt_.junit) return;
  std::string& x = scratch_;
  x.assign("    <testcase classname=\"");
  x.append(p.xmlName);
  x.append("\" name=\"");
  AppendXml(x, name, true);
  x.append("\" time=\"");
  appendSeconds3(x, elapsed.value_or(0));
  x.append("\"");
  if (element.empty() && systemOut.empty()) {
    x.append("/>\n");
    spool_.Append(p.index, x);
    return;
  }
  x.append(">\n");
  if (!element.empty()) {
    x.append("      <");
    x.append(element);
    x.append(" message=\"");
    AppendXml(x, message, true);
    if (body.empty()) {
      x.append("\"/>\n");
    } else {
      x.append("\">");
      AppendXml(x, body, false);
      x.append("</");
      x.append(element);
      x.append(">\n");
    }
  }
  if (!systemOut.empty()) {
    x.append("      <system-out>");
    AppendXml(x, systemOut, false);
    x.append("</system-out>\n");
  }
  x.append("    </testcase>\n");
  spool_.Append(p.index, x);
}

void Report::noteSlow(const package& p, const test& t, double elapsed) {
  if (opt_.slowest == 0) return;
  // With a limit of 3 and 5, 3, 1 held, a new 3 goes in after the equal one and the 1 drops out. A
  // new 1 is turned away here, so earlier tests win ties.
  if (slowest_.size() == opt_.slowest && elapsed <= slowest_.back().elapsed) return;
  slowTest s{elapsed, p.name, t.name};
  auto at = std::upper_bound(slowest_.begin(), slowest_.end(), s,
                             [](const slowTest& a, const slowTest& b) { return a.elapsed > b.elapsed; });
  slowest_.insert(at, std::move(s));
  if (slowest_.size() > opt_.slowest) slowest_.pop_back();
}

Counts Report::totals() const {
  Counts c;
  for (const auto& p : packages_) c.add(p->counts);
  return c;
}

// The package's verdict is not enough: a test that failed or did not finish counts even if the
// final event said pass. A stream without events does not pass either.
bool Report::Passed() const {
  if (events_ == 0 || badLines_ > 0) return false;
  for (const auto& p : packages_) {
    if (!p->final || p->finalAction == "fail" || p->ownFailures > 0) return false;
  }
  return true;
}

// Cases reach the spool only when their tests end, so Finish() has to come first for the document
// to be complete. The first write or copy error stops it.
base::Error Report::WriteJUnit(base::Writer& w) {
  const Counts all = totals();
  auto counts = [](std::string& x, const Counts& c) {
    x += " tests=\"" + std::to_string(c.tests) + "\" failures=\"" + std::to_string(c.failures) + "\" errors=\"" +
         std::to_string(c.errors) + "\" skipped=\"" + std::to_string(c.skipped) + "\" time=\"" + seconds3(c.time) +
         "\"";
  };
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  counts(x, all);
  x += ">\n";
  for (const auto& p : packages_) {
    x += "  <testsuite name=\"";
    AppendXml(x, p->name, true);
    x += "\"";
    counts(x, p->counts);
    // Needs no escaping: Apply lets through only digits, dashes, colons and a T.
    if (!p->timestamp.empty()) x += " timestamp=\"" + p->timestamp + "\"";
    x += ">\n";
    // The suite's opening must be out before its cases are copied straight to the writer. The
    // closing tags stay in `x` and go out with the next suite's opening or the last write.
    if (base::Error err = w.Write(x).err) return err;
    x.clear();
    if (base::Error err = spool_.CopyTo(p->index, w)) return err;
    if (!p->out.empty()) {
      x += "    <system-out>";
      AppendXml(x, p->out.Text(), false);
      x += "</system-out>\n";
    }
    x += "  </testsuite>\n";
  }
  x += "</testsuites>\n";
  return w.Write(x).err;
}

std::string Report::Summary(SummaryStyle style) const {
  auto paint = [&](const char* code, std::string_view s) {
    return style.color ? std::string("\x1b[") + code + "m" + std::string(s) + "\x1b[0m" : std::string(s);
  };
  std::string s;
  // Quiet drops the package lines and the slowest tests; failures, bad lines and the total remain.
  if (!style.quiet) {
    for (const auto& p : packages_) {
      const std::string name = p->name.empty() ? "(no package)" : p->name;
      const bool failed = !p->final || p->finalAction == "fail" || p->ownFailures > 0;
      std::string verdict;
      if (failed) {
        // The three verdicts are padded to eight characters inside the painted text, so the names
        // line up with or without colour.
        verdict = paint("1;31", "FAIL    ");
      } else if (p->results == 0) {
        verdict = paint("33", "no tests");
      } else {
        verdict = paint("32", "ok      ");
      }
      s += verdict + "  " + name + "  " + seconds2(p->elapsed) + " s";
      if (!p->final) s += "  (no final event)";
      s += "\n";
    }
  }
  for (const Failure& f : failures_) {
    s += "\n";
    const char* what = f.outcome == Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ";
    s += paint("1;31", what) + f.test + " (" + (f.package.empty() ? "(no package)" : f.package);
    if (f.elapsed) s += ", " + seconds2(*f.elapsed) + " s";
    s += ")\n";
    s += f.output;
    if (!f.output.empty() && f.output.back() != '\n') s += "\n";
  }
  if (!badNotes_.empty()) {
    s += "\nLines that are not events:\n";
    for (const auto& n : badNotes_) s += "  " + n.where + ": " + n.reason + "\n";
    if (badLines_ > badNotes_.size()) s += "  and " + std::to_string(badLines_ - badNotes_.size()) + " more\n";
  }
  if (!style.quiet && !slowest_.empty()) {
    s += "\nSlowest tests:\n";
    for (const slowTest& t : slowest_) {
      s += "  " + seconds2(t.elapsed) + " s  " + t.test + " (" + t.package + ")\n";
    }
  }
  const Counts c = totals();
  // Each case adds one to tests and at most one to the other three, so this cannot go below zero.
  // Parents written as explained count as passed.
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped;
  std::string total = "Total: " + std::to_string(c.tests) + " tests (" + std::to_string(passed) + " passed, " +
                      std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped";
  if (c.errors) total += ", " + std::to_string(c.errors) + " did not finish";
  total += ") in " + seconds2(c.time) + " s";
  if (badLines_) total += "; " + std::to_string(badLines_) + " lines that are not events";
  if (events_ == 0) total += "; no events";
  s += (s.empty() ? "" : "\n") + paint(Passed() ? "32" : "1;31", total) + "\n";
  return s;
}

std::vector<PackageRow> Report::PackageRows() const {
  std::vector<PackageRow> rows;
  for (const auto& p : packages_) {
    const bool failed = !p->final || p->finalAction == "fail" || p->ownFailures > 0;
    rows.push_back({p->name, p->counts, p->results, failed, p->final, p->elapsed, p->timestamp});
  }
  return rows;
}

std::string Report::StatusLine(int64_t nowNanos) const {
  std::string s = std::to_string(passed_) + " passed, " + std::to_string(failed_) + " failed, " +
                  std::to_string(skipped_) + " skipped";
  const test* oldest = nullptr;
  for (const auto& p : packages_) {
    for (const auto& [name, t] : p->running) {
      // The earliest start wins, so a parent is usually named rather than the subtest it is
      // waiting for.
      if (!oldest || t->startNanos < oldest->startNanos) oldest = t.get();
    }
  }
  if (oldest) {
    // A clock reading before the test's start shows as 0.00 s, not as a negative time.
    s += "; running " + oldest->name + " (" +
         seconds2(static_cast<double>(std::max<int64_t>(0, nowNanos - oldest->startNanos)) / 1e9) + " s)";
  }
  return s;
}

}  // namespace zu::report
