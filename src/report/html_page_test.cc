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
  // A bar per test in the order they started, in its outcome's colour; the
  // failed ones link to their output.
  EXPECT_EQ(count(h, "class=\"bar "), 4u);
  const size_t a = h.find("<a class=\"bar ko\" href=\"#f1\"><title>TestA ");
  const size_t b = h.find("<a class=\"bar ko\" href=\"#f0\"><title>TestA/B ");
  const size_t c = h.find("<g class=\"bar sk\"><title>TestA/C "),
               d = h.find("<a class=\"bar nf\" href=\"#f2\"><title>TestD ");
  ASSERT_NE(d, std::string::npos) << h;
  EXPECT_TRUE(a < b && b < c && c < d);
  // Two lanes: A, then D once A ended; B, and C in B's pause. The plot runs
  // from 10 to 980 over 10 s: 97 per second.
  EXPECT_NE(h.find("aria-label=\"timeline of 4 tests in 2 lanes\""), std::string::npos);
  EXPECT_EQ(rects(h, "ko", "y"), (std::vector<double>{33, 55, 55}));
  EXPECT_EQ(rects(h, "sk", "y"), (std::vector<double>{55, 55}));
  EXPECT_EQ(rects(h, "nf", "y"), (std::vector<double>{33}));
  // B ran 1-2 and 6-7, C 2-3 and 8-9; their pauses thin at the lane's foot.
  EXPECT_EQ(rects(h, "ko", "x"), (std::vector<double>{10, 107, 592}));
  EXPECT_EQ(rects(h, "ko", "width"), (std::vector<double>{970, 97, 97}));
  EXPECT_EQ(rects(h, "sk", "x"), (std::vector<double>{204, 786}));
  EXPECT_EQ(rects(h, "pz", "x"), (std::vector<double>{204, 301}));
  EXPECT_EQ(rects(h, "pz", "width"), (std::vector<double>{388, 485}));
  EXPECT_EQ(rects(h, "pz", "y"), (std::vector<double>{69, 69}));
  // D, unfinished, runs to its package's last event.
  EXPECT_EQ(rects(h, "nf", "x"), (std::vector<double>{980}));
  // Ticks in seconds from the first event, above and below the lanes.
  EXPECT_EQ(count(h, ">0 s</text>"), 2u);
  EXPECT_EQ(count(h, ">10 s</text>"), 2u);
  // A name after its bar where its lane leaves room: B's up to C's last
  // stretch, C's after it; none for A, whose bar takes the whole width.
  EXPECT_NE(h.find("<text class=\"name\" x=\"695\" y=\"67\">TestA/B</text>"), std::string::npos);
  EXPECT_NE(h.find("<text class=\"name\" x=\"889\" y=\"67\">TestA/C</text>"), std::string::npos);
  EXPECT_EQ(count(h, "<text class=\"name\" x=\""), 2u + 3u);  // and the slowest chart's three
}

// Many tests one after another take one lane, and the page grows with the
// number of tests, not with their output.
TEST(WriteHtml, SequentialTestsOneLane) {
  std::string stream;
  const size_t n = 2000;
  for (size_t i = 0; i < n; i++) {
    const std::string name = "Test" + std::to_string(i);
    stream += ev(0.001 * static_cast<double>(i), "run", "p", name) +
              ev(0.001 * static_cast<double>(i), "output", "p", name, std::string(1000, 'x') + "\\n") +
              ev(0.001 * static_cast<double>(i) + 0.0005, "pass", "p", name, "", "0.0005");
  }
  const pageRun run = runPage(stream + ev(2, "pass", "p"));
  EXPECT_EQ(count(run.html, "<g class=\"bar ok\""), n);
  EXPECT_NE(run.html.find("timeline of 2000 tests in 1 lanes\""), std::string::npos);
  EXPECT_NE(run.html.find("<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"82\""),
            std::string::npos);
  EXPECT_LT(run.html.size(), n * 400);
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

// The failed and unfinished tests at the top, in the order they ended,
// each linked to its output.
TEST(WriteHtml, IndexOfFailures) {
  const std::string h = runPage(parallelStream()).html;
  const size_t at = h.find("<section id=\"index\">");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(at, h.find("<section id=\"packages\">"));
  EXPECT_NE(h.find("<h2>Failed and unfinished tests (3)</h2>\n<ol class=\"index\">\n"
                   "<li class=\"ko\"><span class=\"r\">failed</span> <a href=\"#f0\">TestA/B</a> "
                   "<span class=\"where\">(p, 3.00 s)</span></li>\n"
                   "<li class=\"ko\"><span class=\"r\">failed</span> <a href=\"#f1\">TestA</a> "
                   "<span class=\"where\">(p, 10.00 s)</span></li>\n"
                   "<li class=\"nf\"><span class=\"r\">did not finish</span> <a href=\"#f2\">TestD</a> "
                   "<span class=\"where\">(q)</span></li>\n</ol>"),
            std::string::npos)
      << h;
  // A run without failures has none.
  EXPECT_EQ(runPage(ev(0, "run", "p", "TestA") + ev(1, "pass", "p", "TestA", "", "1") + ev(1, "pass", "p"))
                .html.find("id=\"index\""),
            std::string::npos);
}

// A package run twice over 10 s: TestF fails, then passes; TestBad fails
// both times; TestCut does not finish, then passes. Each attempt has its
// bar, the last of a flaky test in the flaky colour; the flaky tests join
// the index after the failures, with their attempts' output.
TEST(WriteHtml, AttemptsAndFlakyTests) {
  const std::string stream =
      ev(0, "run", "p", "TestF") + ev(1, "output", "p", "TestF", "    f.t:1: flaked\\n") +
      ev(2, "fail", "p", "TestF", "", "2") + ev(2, "run", "p", "TestBad") + ev(4, "fail", "p", "TestBad", "", "2") +
      ev(4, "run", "p", "TestCut") + ev(5, "fail", "p") + ev(6, "run", "p", "TestF") +
      ev(7, "pass", "p", "TestF", "", "1") + ev(7, "run", "p", "TestBad") + ev(9, "fail", "p", "TestBad", "", "2") +
      ev(9, "run", "p", "TestCut") + ev(10, "pass", "p", "TestCut", "", "1") + ev(10, "fail", "p");
  const std::string h = runPage(stream).html;
  EXPECT_NE(h.find("<h2>Failed, unfinished and flaky tests (3)</h2>\n<ol class=\"index\">\n"
                   "<li class=\"ko\"><span class=\"r\">failed</span> <a href=\"#f0\">TestBad</a> "
                   "<span class=\"where\">(p, 2.00 s; attempt 2/2)</span></li>\n"
                   "<li class=\"fl\"><span class=\"r\">flaky</span> <a href=\"#f1\">TestF</a> "
                   "<span class=\"where\">(p, 1.00 s; passed on attempt 2/2)</span></li>\n"
                   "<li class=\"fl\"><span class=\"r\">flaky</span> <a href=\"#f2\">TestCut</a> "),
            std::string::npos)
      << h;
  EXPECT_NE(h.find("<tr class=\"fl\"><td class=\"n\">TestF</td><td class=\"r\">flaky (attempt 2/2)</td>"
                   "<td class=\"t\">1.00 s</td><td><a href=\"#f1\">attempts</a></td></tr>"),
            std::string::npos);
  EXPECT_NE(h.find("0 passed, 2 flaky, 1 failed, 0 skipped; 2 attempts"), std::string::npos);
  EXPECT_NE(
      h.find("<details open class=\"failure flaky\" id=\"f1\"><summary><span class=\"v\">--- FLAKY:</span> "
             "TestF <span class=\"where\">(p, 1.00 s; passed on attempt 2/2)</span></summary>\n"
             "<p class=\"attempt\">Attempt 1/2 failed in 2.00 s:</p><pre class=\"out\">    f.t:1: flaked\n</pre>"),
      std::string::npos);
  // 97 per second from 10; the unfinished attempt ends at its own stream's
  // last event.
  EXPECT_NE(h.find("aria-label=\"timeline of 6 test runs in 1 lanes\""), std::string::npos);
  EXPECT_EQ(rects(h, "ko", "x"), (std::vector<double>{10, 204, 689}));
  EXPECT_EQ(rects(h, "nf", "x"), (std::vector<double>{398}));
  EXPECT_EQ(rects(h, "nf", "width"), (std::vector<double>{97}));
  EXPECT_EQ(rects(h, "fl", "x"), (std::vector<double>{592, 883}));
  EXPECT_NE(h.find("<a class=\"bar ko\" href=\"#f1\"><title>TestF \xe2\x80\x94 attempt 1/2 failed in 2.00 s;"),
            std::string::npos);
  EXPECT_NE(h.find("<a class=\"bar fl\" href=\"#f1\"><title>TestF \xe2\x80\x94 attempt 2/2 passed in 1.00 s;"),
            std::string::npos);
  EXPECT_EQ(count(h, "<g class=\"bar "), 0u);
  EXPECT_NE(h.find("passed when run again</span>"), std::string::npos);
}

// A row stands under the nearest of its ancestors that has a row, or at
// the left when none has; a package that failed before any test says so.
TEST(WriteHtml, RowsSayWhatHappened) {
  const std::string stream = ev(0, "run", "p", "TestA") + ev(0, "run", "p", "TestA/x") +
                             ev(0, "run", "p", "TestA/x/y/z") + ev(1, "pass", "p", "TestA/x/y/z", "", "0") +
                             ev(1, "pass", "p", "TestA/x", "", "0") + ev(1, "pass", "p", "TestA", "", "0") +
                             ev(1, "bench", "p", "BenchmarkX/size=10-8", "", "0") + ev(2, "pass", "p") +
                             ev(2, "output", "early", "", "panic: no config\\n") + ev(2, "fail", "early") +
                             ev(3, "output", "cut", "", "killed\\n");
  const std::string h = runPage(stream).html;
  EXPECT_NE(h.find("<td class=\"n\">TestA</td>"), std::string::npos);
  EXPECT_NE(h.find("<td class=\"n d1\">TestA/x</td>"), std::string::npos);
  EXPECT_NE(h.find("<td class=\"n d2\">TestA/x/y/z</td>"), std::string::npos);
  EXPECT_NE(h.find("<td class=\"n\">BenchmarkX/size=10-8</td>"), std::string::npos) << h;
  EXPECT_NE(h.find("<p class=\"reason early\">The package failed before any test ran: <a href=\"#f0\">its "
                   "output</a>.</p>"),
            std::string::npos);
  EXPECT_NE(h.find("<p class=\"reason early\">The package failed before any test ran, and its events end without "
                   "its final event: <a href=\"#f1\">its output</a>.</p>"),
            std::string::npos);
  EXPECT_EQ(h.find("No tests ran."), std::string::npos);
  EXPECT_NE(runPage(ev(0, "pass", "p")).html.find("No tests ran."), std::string::npos);
}

// Each figure says what it measures; where the tests report far longer
// times than their events span, the page says why the two disagree.
TEST(WriteHtml, FiguresSayWhatTheyMeasure) {
  const std::string agree = runPage(parallelStream()).html;
  EXPECT_NE(agree.find("By the times the tests report themselves"), std::string::npos);
  EXPECT_NE(agree.find("By the times the events carry"), std::string::npos);
  EXPECT_EQ(agree.find("mismatch"), std::string::npos);
  const std::string stamped =
      runPage(ev(0, "run", "p", "TestA") + ev(0.001, "pass", "p", "TestA", "", "1.5") + ev(0.001, "pass", "p")).html;
  EXPECT_NE(stamped.find("The tests report longer times than their events span (the longest 1.50 s, the events "
                         "0.00 s)"),
            std::string::npos);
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
