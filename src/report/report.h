// The report model: event lines in, a tree of packages and their running
// tests, and at the end the JUnit XML and the summary. Memory holds what a
// report still needs: the tests running now, each within its output
// budget, the failures the summary shows, and per package a few counts;
// finished test cases wait as XML in a Spool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// An observer of the model, for reports that need more than the model
// keeps (the page's timeline and test rows). `pkg` numbers packages in the
// order of their first events.
class Recorder {
 public:
  virtual ~Recorder() = default;
  // Every event, in the order applied, output included.
  virtual void Saw(size_t pkg, const Event& e) = 0;
  // A test ended, with its outcome as the model decided it (kUnfinished at
  // the end of its package's stream) and the output kept of it.
  virtual void Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
                     const KeptOutput& out) = 0;
};

// A package as the reports show it in their one line for it.
struct PackageRow {
  std::string name;
  Counts counts;     // its test cases
  uint64_t results;  // tests with a result
  bool failed;       // the package failed, by the summary's rule
  bool final;        // its stream ended with its final event
  double elapsed;    // from its final event
  std::string timestamp;
};

class Report : private LineSink {
 public:
  Report(Options options, Spool& spool);
  ~Report() override;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Bytes of the stream from `source` (a file name or "standard input"),
  // cut into lines here. EndSource ends the source's last line.
  void Feed(std::string_view bytes, const std::string& source);
  void EndSource();

  // Line `lineNo` of `source` is not an event: counted, and among the first
  // ones named in the summary. (Feed finds such lines by itself.)
  void BadLine(std::string_view source, uint64_t lineNo, std::string_view reason);

  // One event, already parsed; `nowNanos` is a monotonic reading for the
  // status line's running times.
  void Apply(const Event& e, int64_t nowNanos = 0);

  // The end of the whole input: tests still running did not finish, and a
  // package without its final event failed.
  void Finish();

  // Whether the run passed: events arrived, every package passed and ended
  // with its final event, no test failed or was left unfinished, and no
  // line was other than an event.
  bool Passed() const;

  // The JUnit document. Call after Finish.
  base::Error WriteJUnit(base::Writer& w);

  struct SummaryStyle {
    bool color = false;
    bool quiet = false;
  };
  // The summary text. Call after Finish.
  std::string Summary(SummaryStyle style) const;

  // The one-line progress text: counts so far and the test that has run
  // longest, with its time at `nowNanos`.
  std::string StatusLine(int64_t nowNanos) const;

  Counts totals() const;
  // The packages in the order of their first events, and the failed and
  // unfinished cases in the order they ended. Call after Finish.
  std::vector<PackageRow> PackageRows() const;
  const std::vector<Failure>& failures() const { return failures_; }
  // Tells `r` (not owned; null for none) of every event from now on.
  void SetRecorder(Recorder* r) { recorder_ = r; }
  uint64_t badLines() const { return badLines_; }
  uint64_t events() const { return events_; }

 private:
  struct test;
  struct package;
  using runningTests = std::map<std::string, std::unique_ptr<test>, std::less<>>;
  struct slowTest {
    double elapsed;
    std::string package, test;
  };

  void OnEvent(const Event& e) override;
  void OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason) override;
  package& packageOf(std::string_view name);
  test* running(package& p, std::string_view name);
  test* start(package& p, std::string_view name, int64_t nowNanos);
  void finish(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench);
  void record(package& p, test& t, Outcome outcome, std::optional<double> elapsed, bool bench);
  void endPackage(package& p);
  void writeCase(package& p, std::string_view name, std::string_view element, std::string_view message,
                 std::string_view body, std::string_view systemOut, std::optional<double> elapsed);
  void noteSlow(const package& p, const test& t, double elapsed);

  Options opt_;
  Spool& spool_;
  std::vector<std::unique_ptr<package>> packages_;
  std::map<std::string, size_t, std::less<>> packageIndex_;
  std::vector<Failure> failures_;
  std::vector<slowTest> slowest_;
  struct badLineNote {
    std::string where, reason;
  };
  std::vector<badLineNote> badNotes_;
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
  Recorder* recorder_ = nullptr;
};

}  // namespace zu::report
