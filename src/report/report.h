// The report model: event lines in, a tree of packages and their running
// tests, each test ending as one case. Memory holds what the reports still
// need: the tests running now, each within its output budget, the failures
// the summary shows, and per package a few counts; finished test cases wait
// as XML in a Spool. The reports themselves are written from it by
// junit_writer.h, summary.h, status_line.h and html_page.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "report/event.h"
#include "report/kept_output.h"
#include "report/line_reader.h"
#include "report/spool.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

// How tests that have subtests appear.
enum class Parents {
  kAll,        // every test with a result is a case with that result
  kExplained,  // a failed parent with a failed subtest is a case without a failure
  kLeaves,     // only tests without subtests are cases, unless a parent failed on its own
};

struct Options {
  Parents parents = Parents::kAll;
  size_t maxOutput = size_t{1} << 20;  // per test and per package
  bool junit = true;                   // build the XML test cases
  size_t slowest = 0;                  // how many of the slowest tests to keep
  bool pauses = true;                  // follow pause and cont, for Progress
};

enum class Outcome { kPass, kFail, kSkip, kUnfinished };

// Totals of test cases.
struct Counts {
  uint64_t tests = 0, failures = 0, errors = 0, skipped = 0;
  double time = 0;
  void add(const Counts& o) {
    tests += o.tests, failures += o.failures, errors += o.errors, skipped += o.skipped, time += o.time;
  }
};

// A failed or unfinished case as the summary shows it.
struct Failure {
  std::string package, test;
  Outcome outcome;
  std::optional<double> elapsed;
  std::string output;
};

// The name a package's own failed case has in the reports.
inline constexpr std::string_view kPackageCase = "(package)";

struct Package;

// An observer of the model, for reports that need more than the model
// keeps (the page's timeline and test rows). `pkg` numbers packages in the
// order of their first events.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // Every event, in the order applied, output included; only for a
  // recorder whose SeesEvents says so.
  virtual void Saw(size_t pkg, const Event& e) = 0;
  virtual bool SeesEvents() const { return true; }
  // A test ended, with its outcome as the model decided it (kUnfinished at
  // the end of its package's stream) and the output kept of it.
  virtual void Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
                     const KeptOutput& out) = 0;
  // A package's stream ended (with its final event, or at Finish), its
  // counts and verdict now whole.
  virtual void PackageEnded(const Package&) {}
};

// A package as the model keeps it.
struct Package {
  std::string name;
  std::string xmlName;  // the name as the value of an attribute
  size_t index = 0;     // in the order of first events
  std::string timestamp;
  KeptOutput out;            // output outside its tests
  Counts counts;             // its test cases
  uint64_t ownFailures = 0;  // tests that failed or did not finish, whatever the mode
  uint64_t results = 0;      // tests with a result
  bool final = false;        // its stream ended with its final event
  bool finalFailed = false;  // and that event was a failure
  bool ended = false;
  double elapsed = 0;  // its verdict line's time, else its final event's
  // The time of the verdict line in its output ("ok  \tpkg\t0.31s",
  // "FAIL\tpkg\t3.012s"), the program's own measure.
  std::optional<double> verdictElapsed;
  // How the program ended, when run mode knows it and it failed: "exit
  // status 3", "killed by signal KILL". Empty otherwise.
  std::string programEnd;

  // Whether the package failed: without its final event, with a failing
  // one, or with a test that failed or did not finish. Every report uses
  // this rule.
  bool Failed() const { return !final || finalFailed || ownFailures > 0; }
};

// A test that has a time, among the slowest.
struct SlowTest {
  double elapsed;
  std::string package, test;
};

// A line that is not an event, as the summary names it: where it is, why
// it is no event, and what it said (its first kBadLineText bytes, cut
// between characters, as they were).
inline constexpr size_t kBadLineText = 200;
struct BadLineNote {
  std::string where, reason;
  std::string text;
  bool cut = false;  // the line went on past `text`
};

// What the status line shows: counts of results so far and the test that
// has run longest.
struct Progress {
  uint64_t passed = 0, failed = 0, skipped = 0;
  uint64_t running = 0, paused = 0;     // tests started and not ended
  const std::string* oldest = nullptr;  // null when no test runs unpaused
  // The clock's nanoseconds that the oldest has run: from its first event
  // to now, its paused stretches left out.
  int64_t oldestRunNanos = 0;
};

// A package as the reports show it in their one line for it.
struct PackageRow {
  std::string name;
  Counts counts;     // its test cases
  uint64_t results;  // tests with a result
  bool failed;       // the package failed, by the summary's rule
  bool final;        // its stream ended with its final event
  double elapsed;    // its verdict line's time, else its final event's
  std::string timestamp;
  std::string programEnd;  // Package::programEnd
};

class Report : private LineSink {
 public:
  // `clock` times the running tests for the status line: it is read once
  // for each Feed, and a test starts when the bytes of its first event come.
  Report(Options options, Spool& spool, base::MonotonicClock clock);
  ~Report() override;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Bytes of the stream from `source` (a file name or "standard input"),
  // cut into lines here: each an event applied to the model, or a line that
  // is not one, counted and among the first named in the summary.
  // EndSource ends the source's last line.
  void Feed(std::string_view bytes, const std::string& source);
  void EndSource();

  // The end of the whole input: tests still running did not finish, and a
  // package without its final event failed.
  void Finish();

  // Run mode: the program, whose events are package `pkg`'s, failed by
  // ending as `how` says ("exit status 3", "killed by signal KILL"). Said
  // on the package's result in every report. Call before Finish.
  void ProgramEnded(std::string_view pkg, std::string how);
  // trovel-report itself was interrupted (`how`: "interrupted by SIGTERM"):
  // the reports say so, and cover the events read until then.
  void Interrupted(std::string how) { interrupted_ = std::move(how); }
  const std::string& interrupted() const { return interrupted_; }

  // Whether the run passed: events arrived, every package passed and ended
  // with its final event, no test failed or was left unfinished, and no
  // line was other than an event.
  bool Passed() const;

  // The totals of every package's cases. Their time is the wall time from
  // the first to the last event when the events' times span (within a
  // tenth, for the time a program takes to start) at least the longest
  // package's time, as in a live run; else, as for a transcript converted
  // afterwards, the sum of the packages' times.
  Counts totals() const;
  // The packages in the order of their first events, and the failed and
  // unfinished cases in the order they ended. Call after Finish.
  size_t packageCount() const { return packages_.size(); }
  const Package& packageAt(size_t i) const;
  std::vector<PackageRow> PackageRows() const;
  const std::vector<Failure>& failures() const { return failures_; }
  // The slowest tests, slowest first (Options::slowest of them), and the
  // first lines that are not events.
  const std::vector<SlowTest>& slowest() const { return slowest_; }
  const std::vector<BadLineNote>& badLineNotes() const { return badNotes_; }
  Progress progress() const;
  // A reading of the model's clock, for the time of a running test.
  int64_t now() const { return clock_(); }
  // Where the cases wait, package by package.
  Spool& spool() const { return spool_; }
  // Tells `r` (not owned) of every event from now on, after the recorders
  // added before it.
  void AddRecorder(Recorder* r) {
    recorders_.push_back(r);
    if (r->SeesEvents()) eventRecorders_.push_back(r);
  }
  uint64_t badLines() const { return badLines_; }
  uint64_t events() const { return events_; }

 private:
  struct test;
  struct package;
  using runningTests = std::map<std::string, std::unique_ptr<test>, std::less<>>;

  // An event: packages, running tests, cases.
  void OnEvent(const Event& e) override;
  void OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason, std::string_view text) override;
  void output(package& p, const Event& e);  // output of no running test
  void flushPending(package& p, size_t keep);
  void noteLastTime();
  package& packageOf(std::string_view name);
  test* running(package& p, std::string_view name);
  test* start(package& p, std::string_view name);
  void finish(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench);
  void record(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench);
  void endPackage(package& p);
  void writeCase(const package& p, std::string_view name, Outcome outcome, std::string_view output,
                 std::optional<double> elapsed);
  void noteSlow(const package& p, const test& t, double elapsed);

  Options opt_;
  Spool& spool_;
  base::MonotonicClock clock_;
  int64_t fedNanos_ = 0;  // the clock at the latest Feed
  std::vector<std::unique_ptr<package>> packages_;
  std::map<std::string, size_t, std::less<>> packageIndex_;
  std::vector<Failure> failures_;
  std::vector<SlowTest> slowest_;
  std::vector<BadLineNote> badNotes_;
  uint64_t badLines_ = 0;
  uint64_t events_ = 0;
  uint64_t seq_ = 0;
  LineReader lines_;
  // The latest package and test looked up, and tests that ended, kept for
  // their room.
  package* lastPackage_ = nullptr;
  package* lastTestPackage_ = nullptr;
  test* lastTest_ = nullptr;
  std::vector<runningTests::node_type> spare_;
  std::string scratch_;
  // Event-level counts for the status line.
  uint64_t passed_ = 0, failed_ = 0, skipped_ = 0;
  bool finished_ = false;
  std::vector<Recorder*> recorders_, eventRecorders_;
  std::string interrupted_;
  // The earliest and latest event times, for the total's time.
  std::optional<int64_t> firstTime_, lastTime_;
  std::string lastTimeText_;
};

}  // namespace zu::report
