// The summary: a verdict per package by the one rule of a failed package,
// each failure with its output, bad lines, the slowest tests, the totals,
// and what -quiet and colour change.
#include "report/summary.h"

#include <gtest/gtest.h>

#include <string>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

// A passing package, one with a failed test, one without tests, one whose
// stream ends early with a test running, and a line that is not an event.
std::string mixedStream() {
  return ev("run", "a", "TestA") + ev("pass", "a", "TestA", "", "0.5") + ev("pass", "a", "", "", "0.75") +
         ev("run", "b", "TestB") + ev("output", "b", "TestB", "    b.t:3: no") + ev("fail", "b", "TestB", "", "2") +
         ev("fail", "b", "", "", "2.5") + ev("pass", "c", "", "", "0") + "oops\n" + ev("run", "d", "TestD") +
         ev("pass", "d", "TestD", "", "1.25");
}

std::string summaryOf(const std::string& stream, SummaryStyle style) {
  MemorySpool spool;
  Report r({.slowest = 2}, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  return Summary(r, style);
}

TEST(Summary, PackagesFailuresBadLinesSlowestAndTotals) {
  EXPECT_EQ(
      summaryOf(mixedStream(), {}),
      "ok        a  0.75 s\n"
      "FAIL      b  2.50 s\n"
      "no tests  c  0.00 s\n"
      "FAIL      d  0.00 s  (no final event)\n"
      "\n--- FAIL: TestB (b, 2.00 s)\n    b.t:3: no\n"
      "\n--- DID NOT FINISH: (package) (d)\n"
      "\nLines that are not events:\n  in.json:9: not valid JSON: oops\n"
      "\nSlowest tests:\n  2.00 s  TestB (b)\n  1.25 s  TestD (d)\n"
      "\nTotal: 4 tests (2 passed, 1 failed, 0 skipped, 1 did not finish) in 3.25 s; 1 line that is not an event\n");
  EXPECT_EQ(
      summaryOf(mixedStream(), {.quiet = true}),
      "\n--- FAIL: TestB (b, 2.00 s)\n    b.t:3: no\n"
      "\n--- DID NOT FINISH: (package) (d)\n"
      "\nLines that are not events:\n  in.json:9: not valid JSON: oops\n"
      "\nTotal: 4 tests (2 passed, 1 failed, 0 skipped, 1 did not finish) in 3.25 s; 1 line that is not an event\n");
  // Colour paints the verdicts, the failure headers and the totals only.
  const std::string painted = summaryOf(mixedStream(), {.color = true});
  EXPECT_NE(painted.find("\x1b[32mok      \x1b[0m  a"), std::string::npos) << painted;
  EXPECT_NE(painted.find("\x1b[1;31mFAIL    \x1b[0m  b"), std::string::npos);
  EXPECT_NE(painted.find("\x1b[33mno tests\x1b[0m  c"), std::string::npos);
  EXPECT_NE(painted.find("\x1b[1;31m--- FAIL: \x1b[0mTestB"), std::string::npos);
  EXPECT_NE(painted.find("\x1b[1;31mTotal: 4 tests"), std::string::npos);
  // A run that passed has its totals in green, and a package without a
  // name is named as such.
  const std::string green =
      summaryOf(ev("run", "", "TestA") + ev("pass", "", "TestA") + ev("pass", ""), {.color = true});
  EXPECT_NE(green.find("  (no package)  0.00 s\n"), std::string::npos) << green;
  EXPECT_TRUE(green.ends_with("\n\x1b[32mTotal: 1 test (1 passed, 0 failed, 0 skipped) in 0.00 s\x1b[0m\n")) << green;
}

// A package run three times: a test flaky on its first two attempts, one
// that failed each time, and the package's time over every attempt. A
// flaky test shows the first lines of each failed attempt, progress lines
// left out; the totals count the flaky ones apart.
TEST(Summary, FlakyTestsAndAttempts) {
  std::string long_output;
  for (int i = 1; i <= 8; i++) long_output += "    f.t:" + std::to_string(i) + ": line\n";
  const std::string stream = ev("run", "a", "TestFlaky") + ev("output", "a", "TestFlaky", "=== RUN   TestFlaky\n") +
                             ev("output", "a", "TestFlaky", long_output) + ev("fail", "a", "TestFlaky", "", "0.5") +
                             ev("run", "a", "TestBad") + ev("output", "a", "TestBad", "    bad.t:1: first\n") +
                             ev("fail", "a", "TestBad", "", "1") + ev("run", "a", "TestOK") +
                             ev("pass", "a", "TestOK", "", "0") + ev("fail", "a", "", "", "2") +
                             ev("run", "a", "TestFlaky") + ev("fail", "a", "", "", "1") + ev("run", "a", "TestFlaky") +
                             ev("pass", "a", "TestFlaky", "", "0.25") + ev("run", "a", "TestBad") +
                             ev("output", "a", "TestBad", "    bad.t:1: last\n") +
                             ev("fail", "a", "TestBad", "", "1.5") + ev("fail", "a", "", "", "0.5");
  EXPECT_EQ(summaryOf(stream, {.quiet = true}),
            "\n--- FAIL: TestBad (a, 1.50 s; attempt 2/2)\n    bad.t:1: last\n"
            "\n--- FLAKY: TestFlaky (a, 0.25 s; passed on attempt 3/3)\n"
            "  attempt 1/3 failed (0.50 s):\n"
            "    f.t:1: line\n    f.t:2: line\n    f.t:3: line\n    f.t:4: line\n    f.t:5: line\n"
            "    f.t:6: line\n    [... 2 more lines]\n"
            "  attempt 2/3 did not finish:\n"
            "\nTotal: 3 tests (1 passed, 1 flaky, 1 failed, 0 skipped) in 3.50 s\n");
  EXPECT_TRUE(summaryOf(stream, {}).starts_with("FAIL      a  3.50 s  (3 attempts)\n"));
}

// Written out, the summary is the same text in a few writes, however long
// the failures' output, and a write that fails is told.
TEST(Summary, WrittenInFewPieces) {
  std::string stream = ev("run", "p", "TestBig");
  for (int i = 0; i < 3000; i++) stream += ev("output", "p", "TestBig", "line " + std::to_string(i) + " of output\n");
  for (int i = 0; i < 500; i++) {
    const std::string t = "TestSmall" + std::to_string(i);
    stream += ev("run", "p", t) + ev("output", "p", t, "small\n") + ev("fail", "p", t);
  }
  stream += ev("fail", "p", "TestBig") + ev("fail", "p");
  MemorySpool spool;
  Report r({}, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  CollectSink sink;
  ASSERT_FALSE(WriteSummary(r, {}, sink));
  EXPECT_EQ(sink.data, Summary(r, {}));
  EXPECT_GT(sink.data.size(), size_t{64} << 10);
  EXPECT_LE(sink.writes, 4u);
  zu::testing::FailingSink failing;
  EXPECT_TRUE(WriteSummary(r, {}, failing));
}

}  // namespace
}  // namespace zu::report
