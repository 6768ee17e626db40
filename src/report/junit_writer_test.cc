// The JUnit document: the whole layout of suites and cases, skip reasons as
// messages, benchmarks' output, the suites' timestamps, earlier attempts,
// and case times.
#include "report/junit_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

// The document of `stream` as written with `o`.
std::string junitOf(const std::string& stream, const JUnitOptions& o, Options opt = {}) {
  MemorySpool spool;
  Report r(opt, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  CollectSink sink;
  EXPECT_FALSE(WriteJUnit(r, o, sink));
  return sink.data;
}

// An event line with the Time `time` (none when empty).
std::string timed(std::string_view time, std::string_view action, std::string_view pkg, std::string_view test = "") {
  std::string s = "{";
  if (!time.empty()) s += "\"Time\":\"" + std::string(time) + "\",";
  s += "\"Action\":\"" + std::string(action) + "\",\"Package\":\"" + std::string(pkg) + "\"";
  if (!test.empty()) s += ",\"Test\":\"" + std::string(test) + "\"";
  return s + "}\n";
}

// Every suite says where, when and with what it ran: name, totals, time,
// timestamp, hostname, id and package, then its properties, its cases, and
// its output and error output last, empty ones included. Every failure and
// error has its type.
TEST(JUnitWriter, TheWholeDocument) {
  const std::string stream = ev("run", "ex/a", "TestF") + ev("output", "ex/a", "TestF", "a.t:3: want <1>\n") +
                             ev("fail", "ex/a", "TestF", "", "0.5") + ev("run", "ex/a", "TestP") +
                             ev("pass", "ex/a", "TestP", "", "0.25") + ev("output", "ex/a", "", "FAIL\n") +
                             ev("fail", "ex/a", "", "", "1") + ev("output", "b&<c>", "", "panic: init\n") +
                             ev("fail", "b&<c>", "", "", "0.125") + ev("run", "cut", "TestHang");
  const JUnitOptions o{.properties = {{"program", "demo.test"}, {"shard", "2/4 \"&<\""}}, .hostname = "ci-07"};
  const std::string props =
      "    <properties>\n"
      "      <property name=\"program\" value=\"demo.test\"/>\n"
      "      <property name=\"shard\" value=\"2/4 &quot;&amp;&lt;&quot;\"/>\n"
      "    </properties>\n";
  const std::string at = "timestamp=\"2024-05-06T07:08:09\" hostname=\"ci-07\"";
  EXPECT_EQ(junitOf(stream, o),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<testsuites tests=\"4\" failures=\"2\" errors=\"1\" skipped=\"0\" time=\"1.125\">\n"
            "  <testsuite name=\"ex/a\" tests=\"2\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"1.000\" " +
                at + " id=\"0\" package=\"ex/a\">\n" + props +
                "    <testcase classname=\"ex/a\" name=\"TestF\" time=\"0.500\">\n"
                "      <failure message=\"Failed\" type=\"failed\">a.t:3: want &lt;1&gt;\n</failure>\n"
                "    </testcase>\n"
                "    <testcase classname=\"ex/a\" name=\"TestP\" time=\"0.250\"/>\n"
                "    <system-out>FAIL\n</system-out>\n"
                "    <system-err/>\n"
                "  </testsuite>\n"
                "  <testsuite name=\"b&amp;&lt;c&gt;\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" "
                "time=\"0.125\" " +
                at + " id=\"1\" package=\"b&amp;&lt;c&gt;\">\n" + props +
                "    <testcase classname=\"b&amp;&lt;c&gt;\" name=\"(package)\" time=\"0.125\">\n"
                "      <failure message=\"Failed\" type=\"package-failed\">panic: init\n</failure>\n"
                "    </testcase>\n"
                "    <system-out/>\n"
                "    <system-err/>\n"
                "  </testsuite>\n"
                "  <testsuite name=\"cut\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"0.000\" " +
                at + " id=\"2\" package=\"cut\">\n" + props +
                "    <testcase classname=\"cut\" name=\"TestHang\" time=\"0.000\">\n"
                "      <error message=\"did not finish\" type=\"unfinished\"/>\n"
                "    </testcase>\n"
                "    <system-out/>\n"
                "    <system-err/>\n"
                "  </testsuite>\n"
                "</testsuites>\n");
  // Without properties the element is there, empty.
  EXPECT_NE(junitOf(stream, {.hostname = "h"}).find("package=\"ex/a\">\n    <properties/>\n    <testcase "),
            std::string::npos);
}

constexpr int64_t kWrittenAt = int64_t{1700000000} * base::kNanosPerSecond;
int64_t writtenAt() { return kWrittenAt; }

// A suite's timestamp is the first event time of its package that is a
// moment of the calendar, to the second and without its zone; a package
// whose events carry none shows the time of writing, in the local zone.
TEST(JUnitWriter, SuiteTimestamps) {
  const base::LocalTime lt = base::LocalTimeAt(base::WallTimeOf(kWrittenAt));
  char local[32];
  std::snprintf(local, sizeof local, "%04d-%02d-%02dT%02d:%02d:%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute,
                lt.second);
  const struct {
    std::vector<std::string> times;  // of the package's events, in order
    std::string want;
  } cases[] = {
      {{"2024-05-06T07:08:09.123456+02:00"}, "2024-05-06T07:08:09"},
      {{"2024-05-06T23:59:59Z", "2024-05-07T00:00:00Z"}, "2024-05-06T23:59:59"},
      {{"", "2024-02-29T12:00:00-05:00"}, "2024-02-29T12:00:00"},  // a leap year's day
      {{"yesterday", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z", "2024-01-01T00:00:60Z", "0000-01-01T00:00:00Z", "2024-1-01T00:00:00Z",
        "2000-02-29T01:02:03"},
       "2000-02-29T01:02:03"},
      {{"", "2024-05-06T07:08"}, local},
      {{}, local},
  };
  for (const auto& c : cases) {
    std::string stream;
    for (const std::string& t : c.times) stream += timed(t, "output", "p");
    stream += timed("", "run", "p", "TestA") + timed("", "pass", "p", "TestA") + timed("", "pass", "p");
    const std::string xml = junitOf(stream, {.hostname = "h", .clock = writtenAt});
    EXPECT_NE(xml.find(" timestamp=\"" + c.want + "\" hostname=\"h\""), std::string::npos)
        << (c.times.empty() ? "" : c.times.back()) << "\n"
        << xml;
  }
}

// An earlier attempt that did not pass is written with its type and its
// failure text as the stackTrace: flaky when the case passed at last, a
// rerun when it did not, after the case's own failure.
TEST(JUnitWriter, EarlierAttempts) {
  const Attempt attempts[] = {
      {.error = false, .type = FailureType::kFailed, .message = "Failed", .output = "a.t:3: <got> 1\n"},
      {.error = true, .type = FailureType::kTimedOut, .message = "timed out after 10s", .output = ""},
  };
  std::string passed;
  AppendCase(passed, "p", "TestFlaky", Outcome::kPass, FailureType::kFailed, "", 0.5, attempts);
  EXPECT_EQ(passed,
            "    <testcase classname=\"p\" name=\"TestFlaky\" time=\"0.500\">\n"
            "      <flakyFailure message=\"Failed\" type=\"failed\">\n"
            "        <stackTrace>a.t:3: &lt;got&gt; 1\n</stackTrace>\n"
            "      </flakyFailure>\n"
            "      <flakyError message=\"timed out after 10s\" type=\"timed-out\">\n"
            "        <stackTrace></stackTrace>\n"
            "      </flakyError>\n"
            "    </testcase>\n");
  std::string failed;
  AppendCase(failed, "p", "TestBad", Outcome::kFail, FailureType::kFailed, "again\n", 0.5, attempts);
  EXPECT_EQ(failed,
            "    <testcase classname=\"p\" name=\"TestBad\" time=\"0.500\">\n"
            "      <failure message=\"Failed\" type=\"failed\">again\n</failure>\n"
            "      <rerunFailure message=\"Failed\" type=\"failed\">\n"
            "        <stackTrace>a.t:3: &lt;got&gt; 1\n</stackTrace>\n"
            "      </rerunFailure>\n"
            "      <rerunError message=\"timed out after 10s\" type=\"timed-out\">\n"
            "        <stackTrace></stackTrace>\n"
            "      </rerunError>\n"
            "    </testcase>\n");
}

TEST(JUnitWriter, ProgramNames) {
  EXPECT_EQ(ProgramName("/usr/lib/demo/demo.test"), "demo.test");
  EXPECT_EQ(ProgramName("C:\\ci\\build\\demo.exe"), "demo.exe");
  EXPECT_EQ(ProgramName("./bin/x"), "x");
  EXPECT_EQ(ProgramName("demo"), "demo");
}

TEST(JUnitWriter, SkipReasonsBenchmarksAndPackages) {
  const std::string stream =
      ev("run", "a", "TestS") + ev("output", "a", "TestS", "=== RUN   TestS\n") +
      ev("output", "a", "TestS", "--- SKIP: TestS (0.00s)\n") +
      ev("output", "a", "TestS", "    s.t:4: needs \"root\" & <net>\n") + ev("skip", "a", "TestS", "", "0") +
      ev("run", "b", "TestQ") + ev("skip", "b", "TestQ", "", "0") +
      ev("output", "a", "BenchmarkX", "BenchmarkX-8 \t 100\t 5 ns/op\n") + ev("bench", "a", "BenchmarkX", "", "0") +
      ev("pass", "a", "", "", "1.5") + ev("skip", "b", "", "", "0.25");
  const reportRun r = runReport(stream);
  EXPECT_TRUE(r.passed) << r.summary;
  EXPECT_NE(r.xml.find("<skipped message=\"s.t:4: needs &quot;root&quot; &amp; &lt;net&gt;\"/>"), std::string::npos);
  EXPECT_NE(r.xml.find("<skipped message=\"Skipped\"/>"), std::string::npos);
  // Benchmark output before its result is the benchmark's; the case passes
  // and keeps it.
  EXPECT_NE(r.xml.find("<testcase classname=\"a\" name=\"BenchmarkX\" time=\"0.000\">\n      <system-out>BenchmarkX-8 "
                       "\t 100\t 5 ns/op\n</system-out>"),
            std::string::npos)
      << r.xml;
  // Suites in the order of their first events, with their own counts.
  const size_t a =
      r.xml.find("<testsuite name=\"a\" tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"1\" time=\"1.500\" ");
  const size_t b =
      r.xml.find("<testsuite name=\"b\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"1\" time=\"0.250\" ");
  EXPECT_NE(a, std::string::npos);
  EXPECT_NE(b, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_NE(r.xml.find("<testsuites tests=\"3\" failures=\"0\" errors=\"0\" skipped=\"2\" time=\"1.750\">"),
            std::string::npos);
  EXPECT_NE(r.summary.find("Total: 3 tests (1 passed, 0 failed, 2 skipped) in 1.75 s\n"), std::string::npos);
}
TEST(JUnitWriter, BenchmarkOutputOfARunningBenchmark) {
  const reportRun r = runReport(ev("run", "p", "BenchmarkY") + ev("output", "p", "BenchmarkY", "100 ns/op\n") +
                                ev("bench", "p", "BenchmarkY", "", "0") + ev("pass", "p", "", "", "0"));
  EXPECT_NE(r.xml.find("name=\"BenchmarkY\" time=\"0.000\">\n      <system-out>100 ns/op\n</system-out>"),
            std::string::npos);
  EXPECT_TRUE(r.passed);
}
// A case's time is "%.3f" of its Elapsed, also where the product with 1000
// lies at or next to a half, or is too large or negative for the short way
// (and at most 63 characters, which only an absurd time reaches).
TEST(JUnitWriter, CaseTimesAsPrintfWritesThem) {
  const char* const values[] = {"0",
                                "0.0005",
                                "0.0015",
                                "0.0025",
                                "1.0005",
                                "2.675",
                                "0.9995",
                                "0.001",
                                "0.01",
                                "29.55",
                                "1e-9",
                                "0.30000000000000004",
                                "123.4565",
                                "999999.9995",
                                "999999.9994",
                                "1000000.0005",
                                "31622400",
                                "-0.0",
                                "-1.5",
                                "31622399.9995",
                                "0.12349999999999999"};
  std::string stream;
  for (const char* v : values) {
    stream += ev("run", "p", std::string("T") + v);
    stream += ev("pass", "p", std::string("T") + v, "", v);
  }
  stream += ev("pass", "p", "", "", "1");
  const reportRun r = runReport(stream);
  for (const char* v : values) {
    char want[64];
    std::snprintf(want, sizeof want, "%.3f", std::strtod(v, nullptr));
    const std::string c = "name=\"T" + std::string(v) + "\" time=\"" + want + "\"";
    EXPECT_NE(r.xml.find(c), std::string::npos) << c;
  }
}

}  // namespace
}  // namespace zu::report
