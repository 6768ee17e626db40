// The page and its recorder over event lines with times: the sections and
// what they hold, the timeline's lanes and bars placed by the times, the
// text policy for hostile names and output, and a stream without times.
#include "report/html_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "report/run_record.h"
#include "report/timeline.h"
#include "testing/support.h"

namespace zu::report {
namespace {

// One event line at `secs` seconds after 10:00:00 UTC; empty fields are
// left out, and a negative time leaves the Time out.
std::string ev(double secs, std::string_view action, std::string_view pkg, std::string_view test = "",
               std::string_view output = "", const char* elapsed = nullptr) {
  std::string s = "{";
  if (secs >= 0) {
    char t[64];
    std::snprintf(t, sizeof t, "\"Time\":\"2026-03-04T10:00:%06.3fZ\",", secs);
    s += t;
  }
  s += "\"Action\":\"" + std::string(action) + "\"";
  if (!pkg.empty()) s += ",\"Package\":\"" + std::string(pkg) + "\"";
  if (!test.empty()) s += ",\"Test\":\"" + std::string(test) + "\"";
  if (elapsed) s += ",\"Elapsed\":" + std::string(elapsed);
  if (!output.empty()) s += ",\"Output\":\"" + std::string(output) + "\"";
  return s + "}\n";
}

struct pageRun {
  std::string html;
  std::vector<TestRun> tests;
};

pageRun runPage(const std::string& stream, Options opt = {}) {
  MemorySpool spool;
  opt.junit = false;
  Report r(opt, spool, [] { return int64_t{0}; });
  RunRecord rec;
  r.AddRecorder(&rec);
  r.Feed(stream, "in.json");
  r.Finish();
  testing::CollectSink sink;
  EXPECT_FALSE(WriteHtml(r, rec, {}, sink)) << "WriteHtml";
  return {sink.data, rec.tests()};
}

// The values of `attr` of every <rect> of class `cls` in the timeline.
std::vector<double> rects(const std::string& html, const std::string& cls, const std::string& attr) {
  std::vector<double> out;
  const size_t svg = html.find("<svg class=\"timeline\"");
  if (svg == std::string::npos) return out;
  const std::string part = html.substr(svg);
  std::regex re("<rect class=\"" + cls + "\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" width=\"([-0-9.]+)\"");
  const int group = attr == "x" ? 1 : attr == "y" ? 2 : 3;
  for (auto it = std::sregex_iterator(part.begin(), part.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stod((*it)[group].str()));
  }
  return out;
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

// A parallel run over 10 s: A runs 0-10 with B/C paused from 2 to 6 and 3 to
// 8; B fails, C is skipped, D never ends.
std::string parallelStream() {
  return ev(0, "start", "p") + ev(0, "run", "p", "TestA") + ev(1, "run", "p", "TestA/B") +
         ev(2, "pause", "p", "TestA/B") + ev(2, "run", "p", "TestA/C") + ev(3, "pause", "p", "TestA/C") +
         ev(6, "cont", "p", "TestA/B") + ev(6.5, "output", "p", "TestA/B", "    b.t:3: \\u001b[31mwrong\\u001b[0m\\n") +
         ev(7, "fail", "p", "TestA/B", "", "3") + ev(8, "cont", "p", "TestA/C") +
         ev(8, "output", "p", "TestA/C", "    c.t:9: needs a disk\\n") + ev(9, "skip", "p", "TestA/C", "", "1") +
         ev(10, "fail", "p", "TestA", "", "10") + ev(10, "run", "q", "TestD") +
         ev(10, "output", "q", "TestD", "    d.t:1: hanging\\n");
}

TEST(WriteHtml, TimelinePlacesBarsByTheirTimes) {
  const pageRun run = runPage(parallelStream());
  const std::string& h = run.html;
  // A lane per test in the order they started, each bar in its outcome's
  // colour; B's and C's pauses drawn thin.
  EXPECT_EQ(count(h, "<g class=\"bar "), 4u);
  const size_t a = h.find("<g class=\"bar ko\"><title>TestA "), b = h.find("<g class=\"bar ko\"><title>TestA/B ");
  const size_t c = h.find("<g class=\"bar sk\"><title>TestA/C "), d = h.find("<g class=\"bar nf\"><title>TestD ");
  ASSERT_NE(d, std::string::npos) << h;
  EXPECT_TRUE(a < b && b < c && c < d);
  // The plot runs from 300 to 980 over 10 s: 68 per second.
  const std::vector<double> paused = rects(h, "pz", "x"), pausedW = rects(h, "pz", "width");
  ASSERT_EQ(paused.size(), 2u);
  EXPECT_DOUBLE_EQ(paused[0], 300 + 2 * 68);
  EXPECT_DOUBLE_EQ(pausedW[0], 4 * 68);
  EXPECT_DOUBLE_EQ(paused[1], 300 + 3 * 68);
  EXPECT_DOUBLE_EQ(pausedW[1], 5 * 68);
  // B ran 1-2 and 6-7: two stretches of one second.
  const std::vector<double> failedX = rects(h, "ko", "x"), failedW = rects(h, "ko", "width");
  EXPECT_EQ(failedX, (std::vector<double>{300, 368, 708}));
  EXPECT_EQ(failedW, (std::vector<double>{680, 68, 68}));
  // D, unfinished, runs to its package's last event.
  EXPECT_EQ(rects(h, "nf", "x"), (std::vector<double>{980}));
  // Ticks in seconds from the first event.
  EXPECT_NE(h.find(">0 s</text>"), std::string::npos);
  EXPECT_NE(h.find(">10 s</text>"), std::string::npos);
}

TEST(WriteHtml, SectionsHoldTheRun) {
  const pageRun run = runPage(parallelStream());
  const std::string& h = run.html;
  size_t at = 0;
  for (const char* section : {"id=\"packages\"", "id=\"failures\"", "id=\"slowest\"", "id=\"timeline\""}) {
    const size_t next = h.find(section);
    ASSERT_NE(next, std::string::npos) << section;
    EXPECT_GT(next, at) << section;
    at = next;
  }
  EXPECT_NE(h.find("<title>FAIL \xe2\x80\x94 4 tests: 0 passed, 2 failed, 1 skipped, 1 did not finish"),
            std::string::npos);
  // Package rows, their tests, a link to each failure and the skip reason.
  EXPECT_EQ(count(h, "<details class=\"pkg "), 2u);
  EXPECT_NE(h.find("<td class=\"n d1\">TestA/B</td><td class=\"r\">failed</td><td class=\"t\">3.00 s</td>"
                   "<td><a href=\"#f0\">output</a>"),
            std::string::npos);
  EXPECT_NE(h.find("<span class=\"reason\">c.t:9: needs a disk</span>"), std::string::npos);
  // Failures open, with their output coloured.
  EXPECT_EQ(count(h, "<details open class=\"failure\""), 3u);
  EXPECT_NE(h.find("id=\"f0\"><summary><span class=\"v\">--- FAIL:</span> TestA/B"), std::string::npos);
  EXPECT_NE(h.find("    b.t:3: <span class=\"f1\">wrong</span>\n"), std::string::npos);
  EXPECT_NE(h.find("--- DID NOT FINISH:</span> TestD"), std::string::npos);
  // The slowest first.
  EXPECT_LT(h.find("<g><title>TestA \xe2\x80\x94 10.00 s"), h.find("<g><title>TestA/B \xe2\x80\x94 3.00 s"));
}

TEST(WriteHtml, NothingButTextFromTheStream) {
  const std::string hostile = "<script>alert(1)</script>\\\"'javascript:x</pre>\\u0000\\u001b]8;;javascript:y\\u0007";
  const std::string stream = ev(0, "run", "<img src=x>", hostile) +
                             ev(1, "output", "<img src=x>", hostile, hostile + "\\n") +
                             ev(2, "fail", "<img src=x>", hostile, "", "1") + ev(3, "fail", "<img src=x>");
  const std::string h = runPage(stream).html;
  EXPECT_EQ(h.find("<script"), std::string::npos);
  EXPECT_EQ(h.find("<img"), std::string::npos);
  EXPECT_EQ(h.find("</pre>\\"), std::string::npos);
  EXPECT_NE(h.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;'javascript:x&lt;/pre&gt;\\x00"), std::string::npos);
  // Nothing fetched: the only links are to the page itself, and the policy
  // forbids scripts.
  EXPECT_EQ(std::regex_search(h, std::regex("(href|src)=\"[^#]")), false);
  EXPECT_NE(h.find("content=\"default-src 'none'; "), std::string::npos);
}

TEST(WriteHtml, WithoutTimesNoTimeline) {
  const std::string stream =
      ev(-1, "run", "p", "TestA") + ev(-1, "pass", "p", "TestA", "", "0.5") + ev(-1, "pass", "p");
  const std::string h = runPage(stream).html;
  EXPECT_EQ(h.find("<svg class=\"timeline\""), std::string::npos);
  EXPECT_NE(h.find("<p class=\"notimes\">The events carry no times"), std::string::npos);
  EXPECT_NE(h.find("<svg class=\"slowest\""), std::string::npos);
  EXPECT_NE(h.find("<title>PASS \xe2\x80\x94 1 test: 1 passed"), std::string::npos);
}

// Output on the page obeys the budget of the model.
TEST(WriteHtml, OutputWithinTheBudget) {
  std::string stream = ev(0, "run", "p", "TestBig");
  for (int i = 0; i < 2000; i++) stream += ev(0.5, "output", "p", "TestBig", "line " + std::to_string(i) + "\\n");
  stream += ev(1, "fail", "p", "TestBig", "", "1") + ev(1, "fail", "p");
  Options opt;
  opt.maxOutput = 1000;
  const std::string h = runPage(stream, opt).html;
  EXPECT_NE(h.find("line 0\n"), std::string::npos);
  EXPECT_NE(h.find("line 1999\n"), std::string::npos);
  EXPECT_EQ(h.find("line 1000\n"), std::string::npos);
  const size_t pre = h.find("<pre class=\"out\">"), end = h.find("</pre>", pre);
  EXPECT_LT(end - pre, 1200u);
}

// Many tests: thin lanes without labels, and a page that grows with the
// number of tests, not with their output.
TEST(WriteHtml, ManyTestsThinLanes) {
  std::string stream;
  const size_t n = TimelineLayout::kMostLabelled + 1;
  for (size_t i = 0; i < n; i++) {
    const std::string name = "Test" + std::to_string(i);
    stream += ev(0.001 * static_cast<double>(i), "run", "p", name) +
              ev(0.001 * static_cast<double>(i), "output", "p", name, std::string(1000, 'x') + "\\n") +
              ev(0.001 * static_cast<double>(i) + 0.5, "pass", "p", name, "", "0.5");
  }
  const pageRun run = runPage(stream + ev(2, "pass", "p"));
  EXPECT_EQ(count(run.html, "<g class=\"bar ok\""), n);
  EXPECT_EQ(rects(run.html, "ok", "y")[1] - rects(run.html, "ok", "y")[0], TimelineLayout::kThinLane);
  EXPECT_LT(run.html.size(), n * 400);
}

TEST(RunRecord, StartsOfTestsWithoutRunEvents) {
  // A result without a run starts its Elapsed earlier, never before the
  // first event.
  const pageRun run = runPage(ev(1, "pass", "p", "TestLate", "", "0.25") + ev(2, "pass", "p", "TestLong", "", "9") +
                              ev(2, "pass", "p"));
  ASSERT_EQ(run.tests.size(), 2u);
  EXPECT_EQ(run.tests[0].run, std::nullopt);
  const std::string& h = run.html;
  EXPECT_NE(h.find("TestLate \xe2\x80\x94 passed in 0.25 s; from 0.00 s to 0.00 s"), std::string::npos) << h;
  EXPECT_NE(h.find("TestLong \xe2\x80\x94 passed in 9.00 s; from 0.00 s to 1.00 s"), std::string::npos) << h;
}

}  // namespace
}  // namespace zu::report
