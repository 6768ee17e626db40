// The report model: event lines in, a tree of packages and their running
// tests, each test ending as one case. Memory holds what the reports still
// need: the tests running now, each within its output budget, the failures
// the summary shows with the attempts of each, and per package a few
// counts; finished test cases wait as XML in a Spool. The reports
// themselves are written from it by junit_writer.h, summary.h,
// status_line.h and html_page.h.
//
// A package's events may come as several streams, one after another, each
// up to and including its final event: the first attempt, then reruns. A
// test whose latest attempt failed or did not finish and that runs in a
// later stream of its package has another attempt there; its result is
// its last attempt's. A pass is final: a test that passed and runs again
// under a parent that runs again is no new attempt and no new case.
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
  bool flakyFails = false;             // a test that passed only when run again fails the run
  bool noteResults = false;            // keep which top-level tests have a result (HasResult)
};

enum class Outcome { kPass, kFail, kSkip, kUnfinished };

// What a failed or unfinished case says happened, from a fixed list (the
// JUnit document's names are FailureTypeName's).
enum class FailureType {
  kFailed,         // the test reported its failure
  kUnfinished,     // no result before its stream ended
  kPackageFailed,  // the package failed, none of its tests did
  kTimedOut,       // a time limit ended it
};
// The type of a case's failure or error when nothing more is known.
inline FailureType FailureTypeOf(Outcome o) {
  return o == Outcome::kFail ? FailureType::kFailed : FailureType::kUnfinished;
}

// Totals of test cases. Flaky ones passed in the end and are among none of
// the others: passed = tests - failures - errors - skipped - flaky.
struct Counts {
  uint64_t tests = 0, failures = 0, errors = 0, skipped = 0, flaky = 0;
  double time = 0;
  void add(const Counts& o) {
    tests += o.tests, failures += o.failures, errors += o.errors, skipped += o.skipped, flaky += o.flaky;
    time += o.time;
  }
};

// An attempt of a test before its last one that failed or did not finish.
struct EarlierAttempt {
  size_t number = 1;  // 1 for the first attempt
  Outcome outcome = Outcome::kFail;
  FailureType type = FailureType::kFailed;
  std::optional<double> elapsed;
  std::string output;
};

// A test running now, and how long it has run: its paused stretches, and
// the stretches while a subtest of it runs (that time is the subtest's),
// are not counted.
struct RunningTest {
  std::string package, test;
  double seconds = 0;
};

// A test that was still running after the slow notice's period.
struct SlowNotice {
  std::string package, test;
  int64_t afterNanos = 0;  // the period
};

// A case that failed or did not finish in its last attempt, or one that
// failed first and passed when run again (flaky), as the summary shows it.
struct Failure {
  std::string package, test;
  Outcome outcome;  // of its last attempt
  std::optional<double> elapsed;
  std::string output;                       // of its last attempt
  size_t attempts = 1;                      // all of them, the last included
  std::vector<EarlierAttempt> earlier;      // those that failed, oldest first
  FailureType type = FailureType::kFailed;  // of its last attempt
};

// A test whose latest attempt failed or did not finish, for choosing what
// to run again.
struct FailingTest {
  std::string test;
  Outcome outcome;         // kFail or kUnfinished
  bool explained = false;  // a subtest of it failed or did not finish in that attempt
  size_t attempts = 1;
};

// The date and time of an event's Time to the second, as written there
// (YYYY-MM-DDTHH:MM:SS, its zone left out); empty when it has no such
// beginning or that is no moment of the calendar.
std::string DateTimeOf(std::string_view time);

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
  // A test of a later stream of its package starts attempt `attempt` (2,
  // 3, ...) after earlier ones that failed; 0 when it passed before, so
  // that this run is no attempt (and no case). Called before its first
  // event in that stream is Saw.
  virtual void Again(size_t /*pkg*/, const std::string& /*test*/, size_t /*attempt*/) {}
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
  uint64_t ownFailures = 0;  // tests that failed or did not finish in their last attempt, whatever the mode
  uint64_t flaky = 0;        // tests that failed and then passed, whatever the mode
  bool flakyFails = false;   // Options::flakyFails
  uint64_t results = 0;      // tests with a result
  size_t streams = 1;        // its streams so far
  // The most attempts any of its tests had: streams that ran other tests
  // (shards, the several starts one attempt may need) add none.
  size_t attempts = 1;
  bool final = false;        // its latest stream ended with its final event
  bool finalFailed = false;  // and that event was a failure
  bool ended = false;
  double elapsed = 0;         // its latest stream's: its verdict line's time, else its final event's
  double earlierElapsed = 0;  // the sum of its earlier streams' times
  // The time of the verdict line in its latest stream's output ("ok
  // \tpkg\t0.31s", "FAIL\tpkg\t3.012s"), the program's own measure.
  std::optional<double> verdictElapsed;
  // How the program ended, when run mode knows it and it failed: "exit
  // status 3", "killed by signal KILL". Empty otherwise.
  std::string programEnd;

  // Whether the package failed: without its final event, with a failing
  // one, or with a test that failed or did not finish, each in its last
  // attempt; or with a flaky test, when that fails the run. Every report
  // uses this rule.
  bool Failed() const { return !final || finalFailed || ownFailures > 0 || (flakyFails && flaky > 0); }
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
  size_t attempts;   // the most attempts of any of its tests
  bool failed;       // the package failed, by the summary's rule
  bool final;        // its stream ended with its final event
  double elapsed;    // every stream's: each one's verdict line's time, else its final event's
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

  // Run mode, between attempts: every package's stream ends here as at
  // Finish (tests still running did not finish, a stream without its final
  // event failed), and the next events of a package begin its next stream,
  // whatever they are. (Without it a stream ends at its final event, and
  // the next event of that package other than output begins the next.)
  void EndStreams();
  // The tests of package `pkg` whose latest attempt failed or did not
  // finish, in the order of their first failures: what a rerun runs again.
  // The package's own failure is not among them (PackageRow tells it).
  std::vector<FailingTest> FailingTests(std::string_view pkg) const;
  // The counts of package `pkg` as they stand, its cases still waiting for
  // a later attempt counted by their latest one: for a line as its stream
  // ends (the package's own counts take those cases at Finish).
  Counts StandingCounts(size_t pkg) const;
  // Whether top-level test `test` of `pkg` has had a result in any stream,
  // with Options::noteResults (false without it).
  bool HasResult(std::string_view pkg, std::string_view test) const;
  // Run mode: the program, whose events are package `pkg`'s, failed by
  // ending as `how` says ("exit status 3", "killed by signal KILL"). Said
  // on the package's result in every report. Call before Finish.
  void ProgramEnded(std::string_view pkg, std::string how);
  // trovel-report itself was interrupted (`how`: "interrupted by SIGTERM"):
  // the reports say so, and cover the events read until then.
  void Interrupted(std::string how) { interrupted_ = std::move(how); }
  const std::string& interrupted() const { return interrupted_; }

  // Whether the run passed: events arrived (or the run had nothing to
  // run), every package passed and ended
  // with its final event, no test failed or was left unfinished in its last
  // attempt, no line was other than an event, and, with
  // Options::flakyFails, no test passed only when run again.
  bool Passed() const;

  // Run mode. The tests running now that have run at least `seconds`,
  // longest first.
  std::vector<RunningTest> RunningFor(double seconds) const;
  // A time limit of `limitNanos` ended the running test `test` of `pkg`:
  // when it does not finish, its case is an error of type timed-out whose
  // message says "timed out after 60 s". False when no such test runs.
  bool TimedOut(std::string_view pkg, std::string_view test, int64_t limitNanos);
  // A test ran past the slow notice's period: listed in the summary.
  void NoteSlow(SlowNotice n) { slowNotices_.push_back(std::move(n)); }
  const std::vector<SlowNotice>& slowNotices() const { return slowNotices_; }
  // A line about the run as a whole (how the program ended, the shard,
  // the reruns), shown in the summary before its totals.
  void AddNote(std::string line) { notes_.push_back(std::move(line)); }
  const std::vector<std::string>& notes() const { return notes_; }
  // The run had nothing to run (a shard without tests): no events is no
  // failure then.
  void SetNothingToRun() { nothingToRun_ = true; }

  // The totals of every package's cases. Their time is the wall time from
  // the first to the last event when the events' times span (within a
  // tenth, for the time a program takes to start) at least the longest
  // package's time, as in a live run; else, as for a transcript converted
  // afterwards, the sum of the packages' times.
  Counts totals() const;
  // The packages in the order of their first events, the cases failed or
  // unfinished in their last attempts, and the flaky ones, each in the
  // order their first attempts ended. Call after Finish.
  size_t packageCount() const { return packages_.size(); }
  const Package& packageAt(size_t i) const;
  std::vector<PackageRow> PackageRows() const;
  const std::vector<Failure>& failures() const { return failures_; }
  const std::vector<Failure>& flaky() const { return flaky_; }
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
  struct attemptRun;
  struct attempted;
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
  void beginStream(package& p);
  void classify(package& p, test& t);
  void repeated(package& p, test& t, Outcome outcome);
  void attempt(package& p, attempted& a, attemptRun run);
  void writeAttempted(package& p, attempted& a, bool slotted);
  void writeCase(const package& p, std::string_view name, Outcome outcome, std::string_view output,
                 std::optional<double> elapsed, FailureType type);
  void noteSlow(const package& p, const test& t, double elapsed);

  Options opt_;
  Spool& spool_;
  base::MonotonicClock clock_;
  int64_t fedNanos_ = 0;  // the clock at the latest Feed
  std::vector<std::unique_ptr<package>> packages_;
  std::map<std::string, size_t, std::less<>> packageIndex_;
  std::vector<Failure> failures_, flaky_;
  // Until Finish: the cases with a failure, by the order of their first.
  std::vector<std::pair<uint64_t, Failure>> withFailures_;
  std::vector<SlowTest> slowest_;
  std::vector<BadLineNote> badNotes_;
  std::vector<SlowNotice> slowNotices_;
  std::vector<std::string> notes_;
  bool nothingToRun_ = false;
  uint64_t badLines_ = 0;
  uint64_t events_ = 0;
  uint64_t seq_ = 0;
  uint64_t ended_ = 0;  // failures and cases, in the order they ended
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
