// What the page shows of each test beyond what the model keeps: when it
// ran, paused, continued and ended, and how it ended, in each attempt.
// Memory grows with the number of tests and of their attempts, never with
// their output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/report.h"

namespace zu::report {

// A paused stretch of a test, in nanoseconds since 1970.
struct Stretch {
  int64_t from, to;
};

// An attempt of a test before its last, where its bar lies.
struct EarlierRun {
  std::optional<int64_t> start;  // none when the events carry no times
  int64_t end = 0;
  std::vector<Stretch> pauses;
  Outcome outcome = Outcome::kFail;
  std::optional<double> elapsed;
};

// One test, as it ran in its last attempt, and its earlier attempts.
struct TestRun {
  size_t pkg = 0;
  std::string name;
  std::optional<int64_t> run, end;  // the times of its run and result events
  std::optional<int64_t> stop;      // unfinished: its package's last event then
  std::vector<Stretch> pauses;      // the first kPausesKept of them
  std::optional<int64_t> pausedAt;  // paused and not continued yet
  Outcome outcome = Outcome::kUnfinished;
  bool ended = false;
  std::optional<double> elapsed;
  std::string reason;  // a skipped test's own lines, the first kReasonKept bytes
  size_t attempts = 1;
  std::vector<EarlierRun> earlier;  // oldest first
  // It passed in the end after an attempt that failed or did not finish.
  bool flaky() const { return outcome == Outcome::kPass && !earlier.empty(); }
};

class RunRecord final : public Recorder {
 public:
  static constexpr size_t kPausesKept = 64;
  static constexpr size_t kReasonKept = 300;

  void Saw(size_t pkg, const Event& e) override;
  void Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
             const KeptOutput& out) override;
  void Again(size_t pkg, const std::string& test, size_t attempt) override;

  // The tests in the order of their first event.
  const std::vector<TestRun>& tests() const { return tests_; }
  // The earliest and latest times of all events, and of a package's.
  std::optional<int64_t> first() const { return first_; }
  std::optional<int64_t> last() const { return last_; }
  std::optional<int64_t> lastOf(size_t pkg) const;
  // The Time of the earliest event, as written.
  const std::string& firstText() const { return firstText_; }

  // Where a test's bar starts and ends: from its run (or its result less
  // its elapsed time) to its result (or, unfinished, to its package's last
  // event then). No start when the events carry no times.
  std::optional<int64_t> StartOf(const TestRun& t) const;
  int64_t EndOf(const TestRun& t) const;

 private:
  // A running test's place in tests_, or this for a test whose run is no
  // attempt.
  static constexpr size_t kPassedOver = SIZE_MAX;
  TestRun* running(size_t pkg, std::string_view test, bool create);
  void key(size_t pkg, std::string_view test);

  std::vector<TestRun> tests_;
  std::unordered_map<std::string, size_t> running_;  // package number, NUL, test name
  std::unordered_map<std::string, size_t> failed_;   // tests whose latest attempt failed or did not finish
  std::vector<std::optional<int64_t>> pkgLast_;
  std::optional<int64_t> first_, last_;
  std::string firstText_;
  std::string key_;
};

}  // namespace zu::report
