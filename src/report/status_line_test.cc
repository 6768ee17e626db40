// The status line against a clock of the test's own: the counts so far and
// the test that has run longest, timed from its first event by the model's
// clock.
#include "report/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

int64_t fakeNow = 0;
int64_t fakeClock() { return fakeNow; }

TEST(StatusLine, CountsAndTheLongestRunningTest) {
  MemorySpool spool;
  Report r({}, spool, fakeClock);
  const auto at = [&](double seconds, const std::string& lines) {
    fakeNow = static_cast<int64_t>(seconds * 1e9);
    r.Feed(lines, "in");
  };
  at(1000, "");
  EXPECT_EQ(StatusLine(r), "0 passed, 0 failed, 0 skipped");
  at(1000.5, ev("run", "p", "TestA"));
  at(1001, ev("run", "p", "TestB") + ev("run", "q", "TestC"));
  at(1004.25, "");
  EXPECT_EQ(StatusLine(r), "0 passed, 0 failed, 0 skipped; running TestA (3.75 s)");
  at(1005, ev("fail", "p", "TestA") + ev("skip", "q", "TestC") + ev("run", "p", "TestD"));
  at(1006.5, "");
  EXPECT_EQ(StatusLine(r), "0 passed, 1 failed, 1 skipped; running TestB (5.50 s)");
  // A result with no run before it starts and ends the test at once.
  at(1007, ev("pass", "p", "TestE") + ev("pass", "p", "TestB"));
  at(1007.5, "");
  EXPECT_EQ(StatusLine(r), "2 passed, 1 failed, 1 skipped; running TestD (2.50 s)");
  // A clock read before the test's start (another thread's reading) never
  // shows a negative time.
  at(1004, "");
  EXPECT_EQ(StatusLine(r), "2 passed, 1 failed, 1 skipped; running TestD (0.00 s)");
}

}  // namespace
}  // namespace zu::report
