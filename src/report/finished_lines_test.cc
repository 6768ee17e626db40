// The lines written as tests finish, in each style: handed over after the
// Feed that ended the test, names made safe, colours only when asked for.
#include "report/finished_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

// The text handed over after each piece of the stream, pieces joined by |.
std::string linesOf(LineStyle style, const std::vector<std::string>& pieces, bool color = false) {
  MemorySpool spool;
  Report r({}, spool, zeroClock);
  FinishedLines lines(r, style, color);
  r.AddRecorder(&lines);
  std::string out;
  for (const std::string& piece : pieces) {
    r.Feed(piece, "in");
    lines.Take(out);
    out += "|";
  }
  r.Finish();
  lines.EndLine();
  lines.Take(out);
  return out;
}

const std::vector<std::string> kPieces = {
    ev("run", "p", "TestA") + ev("output", "p", "TestA", "=== RUN   TestA\n"),
    ev("pass", "p", "TestA", "", "0.01") + ev("run", "p", "TestB") + ev("output", "p", "TestB", "    \\u001b[31mbad\n"),
    ev("fail", "p", "TestB", "", "1.5") + ev("run", "p", "TestC") + ev("skip", "p", "TestC", "", "0") +
        ev("output", "p", "", "FAIL\n") + ev("fail", "p", "", "", "2"),
    ev("run", "q", "TestD") + ev("output", "q", "TestD", "half"),
};

TEST(FinishedLines, EachStyle) {
  EXPECT_EQ(linesOf(LineStyle::kTests, kPieces),
            "|PASS  p  TestA (0.01s)\n|FAIL  p  TestB (1.50s)\nSKIP  p  TestC (0.00s)\n||"
            "FAIL  q  TestD (did not finish)\n");
  EXPECT_EQ(linesOf(LineStyle::kPackages, kPieces),
            "||FAIL      p  1 passed, 1 failed, 1 skipped (2.00s)\n||"
            "FAIL      q  0 passed, 0 failed, 0 skipped, 1 did not finish (0.00s)  (no final event)\n");
  EXPECT_EQ(linesOf(LineStyle::kDots, kPieces), "|.|Fs||E\n");
  EXPECT_EQ(linesOf(LineStyle::kOutput, kPieces), "=== RUN   TestA\n|    bad\n|FAIL\n|half|\n");
  EXPECT_EQ(linesOf(LineStyle::kOutput, kPieces, true), "=== RUN   TestA\n|    \x1b[0;31mbad\n\x1b[0m|FAIL\n|half|\n");
  EXPECT_EQ(linesOf(LineStyle::kTests, {kPieces[0] + kPieces[1]}, true),
            "\x1b[32mPASS\x1b[0m  p  TestA (0.01s)\n|\x1b[1;31mFAIL\x1b[0m  p  TestB (did not finish)\n");
}

// Run mode's notices start a line of their own among the lines, and their
// names are made safe like the lines' own.
TEST(FinishedLines, NoticesTakeALineOfTheirOwn) {
  struct {
    LineStyle style;
    std::string want;
  } cases[] = {
      {LineStyle::kDots, ".\nSLOW  Test\\x07A (1 s)\n.|"},
      {LineStyle::kOutput, "half\nSLOW  Test\\x07A (1 s)\n|"},
      {LineStyle::kTests, "PASS  p  TestA\nSLOW  Test\\x07A (1 s)\nPASS  p  TestB\n|"},
  };
  for (const auto& c : cases) {
    MemorySpool spool;
    Report r({}, spool, zeroClock);
    FinishedLines lines(r, c.style, false);
    r.AddRecorder(&lines);
    std::string out;
    r.Feed(ev("run", "p", "TestA") + ev("output", "p", "TestA", "half") + ev("pass", "p", "TestA"), "in");
    lines.Notice("SLOW  Test\aA (1 s)");
    r.Feed(ev("pass", "p", "TestB"), "in");
    lines.Take(out);
    out += "|";
    EXPECT_EQ(out, c.want) << static_cast<int>(c.style);
  }
}

TEST(FinishedLines, DotsWrapAndNamesAreSafe) {
  std::string many;
  for (int i = 0; i < 81; i++) many += ev("pass", "p", "Test" + std::to_string(i));
  EXPECT_EQ(linesOf(LineStyle::kDots, {many}), std::string(80, '.') + "\n.|\n");
  EXPECT_EQ(linesOf(LineStyle::kTests, {ev("pass", "p\\u001b[2J", "Test\\u001b]0;t\\u0007X\\nFAIL")}),
            "PASS  p  TestX\\nFAIL\n|");
}

}  // namespace
}  // namespace zu::report
