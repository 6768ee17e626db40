// The Markdown summary against hostile names and output: nothing breaks out
// of its cell, heading or fenced block, and the text stays within its limit
// with a line saying what was left out.
#include "report/markdown_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

std::string markdownOf(const std::string& stream, MarkdownOptions o = {}, Options opt = {}) {
  MemorySpool spool;
  Report r(opt, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  return MarkdownSummary(r, o);
}

TEST(MarkdownSummary, TotalsFailuresAndSlowest) {
  const std::string stream = ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0.5") + ev("run", "p", "TestB") +
                             ev("output", "p", "TestB", "    b.t:3: want 2, got 3\n") +
                             ev("fail", "p", "TestB", "", "0.25") + ev("fail", "p", "", "", "1");
  EXPECT_EQ(markdownOf(stream, {}, {.slowest = 1}),
            "## FAIL: 2 tests\n\n"
            "| Passed | Flaky | Failed | Skipped | Did not finish | Time |\n|---:|---:|---:|---:|---:|---:|\n"
            "| 1 | 0 | 1 | 0 | 0 | 1.00 s |\n\n"
            "### Failed tests\n\n"
            "#### FAIL: TestB (p, 0.25 s)\n\n```text\n    b.t:3: want 2, got 3\n```\n\n"
            "### Slowest tests\n\n| Time | Test | Package |\n|---:|---|---|\n| 0.50 s | TestA | p |\n\n");
}

// A test that failed and then passed when run again is counted flaky, not
// passed, and listed with its failed attempt's output.
TEST(MarkdownSummary, FlakyTests) {
  const std::string first = ev("run", "p", "TestF") + ev("output", "p", "TestF", "    f.t:9: timing out\n") +
                            ev("fail", "p", "TestF", "", "0.5") + ev("fail", "p", "", "", "1");
  const std::string again =
      ev("run", "p", "TestF") + ev("pass", "p", "TestF", "", "0.25") + ev("pass", "p", "", "", "1");
  const std::string md = markdownOf(first + again);
  EXPECT_NE(md.find("| 0 | 1 | 0 | 0 | 0 |"), std::string::npos) << md;
  EXPECT_NE(md.find("### Flaky tests\n\n#### FLAKY: TestF (p, passed on attempt 2/2, 0.25 s)\n\n"
                    "```text\n    f.t:9: timing out\n```\n"),
            std::string::npos)
      << md;
  EXPECT_EQ(md.find("### Failed tests"), std::string::npos) << md;
}

TEST(MarkdownSummary, HostileNamesAndOutput) {
  const std::string name = "Test|x</details><script>alert(1)</script>[a](javascript:x)*_`#\\u001b]0;t\\u0007\\nFAIL";
  std::string stream =
      ev("run", "p|q", name) + ev("output", "p|q", name, "```\\n</details>\\n~~~\\n````` \\u001b[2J\\u202e\\n");
  for (int i = 0; i < 40; i++) stream += ev("output", "p|q", name, "line " + std::to_string(i) + "\\n");
  stream += ev("output", "p|q", name, std::string(600, 'y') + "\\n");
  stream += ev("fail", "p|q", name, "", "2") + ev("fail", "p|q") + "not an event\n";
  const std::string md = markdownOf(stream, {}, {.slowest = 1});
  // The name: every punctuation character escaped, markup as entities,
  // the title and the line feed shown as text.
  const std::string escaped =
      "Test\\|x&lt;\\/details&gt;&lt;script&gt;alert\\(1\\)&lt;\\/script&gt;\\[a\\]\\(javascript\\:x\\)\\*\\_\\`\\#"
      "\\\\nFAIL";
  EXPECT_NE(md.find("#### FAIL: " + escaped + " (p\\|q, 2.00 s)\n"), std::string::npos) << md;
  EXPECT_NE(md.find("| 2.00 s | " + escaped + " | p\\|q |\n"), std::string::npos) << md;
  // The output: in a fence longer than its longest run of backticks, the
  // escape sequences gone, the override shown; the first 30 lines only.
  EXPECT_NE(md.find("\n``````text\n```\n</details>\n~~~\n````` \\u202e\nline 0\n"), std::string::npos) << md;
  EXPECT_NE(md.find("line 25\n``````\n\n_15 more lines of output left out_\n"), std::string::npos) << md;
  EXPECT_EQ(md.find('\x1b'), std::string::npos);
  EXPECT_NE(md.find("1 line of the input is not an event"), std::string::npos);
  // No line outside the fences opens HTML.
  std::string fence;
  for (size_t at = 0; at < md.size();) {
    const size_t nl = md.find('\n', at);
    const std::string line = md.substr(at, nl - at);
    at = nl + 1;
    if (fence.empty() && line.starts_with("```")) {
      fence = line.substr(0, line.find_first_not_of('`'));
      continue;
    }
    if (line == fence) {
      fence.clear();
      continue;
    }
    const bool fenced = !fence.empty();
    if (!fenced) {
      EXPECT_EQ(line.find('<'), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(fence.empty());
}

TEST(MarkdownSummary, WithinItsLimit) {
  std::string stream;
  for (int i = 0; i < 200; i++) {
    const std::string t = "Test" + std::to_string(i);
    stream += ev("run", "p", t) + ev("output", "p", t, std::string(100, 'o') + "\\n") + ev("fail", "p", t, "", "1");
  }
  stream += ev("fail", "p");
  const std::string md = markdownOf(stream, {.limit = 4096}, {.slowest = 50});
  EXPECT_LE(md.size(), 4096u);
  EXPECT_TRUE(md.ends_with("_Left out to keep this page within 4096 bytes: " + std::string("175") +
                           " failed tests and 50 slow tests._\n"))
      << md;
  EXPECT_NE(md.find("#### FAIL: Test24 (p, 1.00 s)"), std::string::npos);
  EXPECT_EQ(md.find("#### FAIL: Test25 "), std::string::npos);
}

}  // namespace
}  // namespace zu::report
