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
  // A paused test is counted as paused, and its paused stretch is not part
  // of its running time.
  at(1008, ev("run", "p", "TestF") + ev("pause", "p", "TestD"));
  at(1009, "");
  EXPECT_EQ(StatusLine(r), "2 passed, 1 failed, 1 skipped; running TestF (1.00 s); 1 paused");
  at(1010, ev("pass", "p", "TestF"));
  EXPECT_EQ(StatusLine(r), "3 passed, 1 failed, 1 skipped; 1 paused");
  at(1012, ev("cont", "p", "TestD"));
  at(1013, "");
  EXPECT_EQ(StatusLine(r), "3 passed, 1 failed, 1 skipped; running TestD (4.00 s)");
}

TEST(StatusLine, FitsTheWidthWithSafeNames) {
  MemorySpool spool;
  fakeNow = 0;
  Report r({}, spool, fakeClock);
  const std::string name = "TestLong/" + std::string(90, 'x');
  r.Feed(ev("run", "p", name), "in");
  fakeNow = 1'500'000'000;
  // Too wide, the counts are said briefly and the name is cut; the time
  // stays, and the last column is left free. Too narrow for a few of the
  // name's characters, only the counts.
  EXPECT_EQ(StatusLine(r, 0), "0 passed, 0 failed, 0 skipped; running " + name + " (1.50 s)");
  EXPECT_EQ(StatusLine(r, 40), "0 passed; TestLong/xxxxxxxx... (1.50 s)");
  EXPECT_EQ(StatusLine(r, 40).size(), 39u);
  EXPECT_EQ(StatusLine(r, 20), "0 passed");
  EXPECT_EQ(StatusLine(r, 6), "0 ...");
  EXPECT_EQ(StatusLine(r, 200), "0 passed, 0 failed, 0 skipped; running " + name + " (1.50 s)");
  r.Feed(ev("pass", "p", "TestA") + ev("skip", "p", "TestB"), "in");
  EXPECT_EQ(StatusLine(r, 50), "1 passed, 1 skipped; TestLong/xxxxxxx... (1.50 s)");
  // A name holding a title, a screen clear and a line feed is one line of
  // plain text.
  MemorySpool spool2;
  Report hostile({}, spool2, fakeClock);
  hostile.Feed(ev("run", "p", "Test\\u001b]0;pwned\\u0007\\u001b[2JX\\nFAIL"), "in");
  EXPECT_EQ(StatusLine(hostile, 80), "0 passed, 0 failed, 0 skipped; running TestX\\nFAIL (0.00 s)");
}

}  // namespace
}  // namespace zu::report
