// What the page shows of each test beyond what the model keeps: when it
// ran, paused, continued and ended, and how it ended. Memory grows with the
// number of tests, never with their output.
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

// One run of a test.
struct TestRun {
  size_t pkg = 0;
  std::string name;
  std::optional<int64_t> run, end;  // the times of its run and result events
  std::vector<Stretch> pauses;      // the first kPausesKept of them
  std::optional<int64_t> pausedAt;  // paused and not continued yet
  Outcome outcome = Outcome::kUnfinished;
  bool ended = false;
  std::optional<double> elapsed;
  std::string reason;  // a skipped test's own lines, the first kReasonKept bytes
};

class RunRecord final : public Recorder {
 public:
  static constexpr size_t kPausesKept = 64;
  static constexpr size_t kReasonKept = 300;

  void Saw(size_t pkg, const Event& e) override;
  void Ended(size_t pkg, const std::string& test, Outcome outcome, std::optional<double> elapsed,
             const KeptOutput& out) override;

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
  // event). No start when the events carry no times.
  std::optional<int64_t> StartOf(const TestRun& t) const;
  int64_t EndOf(const TestRun& t) const;

 private:
  TestRun* running(size_t pkg, std::string_view test, bool create);

  std::vector<TestRun> tests_;
  std::unordered_map<std::string, size_t> running_;  // package number, NUL, test name
  std::vector<std::optional<int64_t>> pkgLast_;
  std::optional<int64_t> first_, last_;
  std::string firstText_;
  std::string key_;
};

}  // namespace zu::report
