// The JUnit document: skip reasons as messages, benchmarks' output, suites
// in the order of their packages with their own totals, and case times.
#include "report/junit_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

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
  const size_t a = r.xml.find(
      "<testsuite name=\"a\" tests=\"2\" failures=\"0\" errors=\"0\" skipped=\"1\" "
      "time=\"1.500\" timestamp=\"2024-05-06T07:08:09\">");
  const size_t b = r.xml.find(
      "<testsuite name=\"b\" tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"1\" "
      "time=\"0.250\"");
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
                                "1e300",
                                "-0.0",
                                "-1.5",
                                "4503599627370495.5",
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
