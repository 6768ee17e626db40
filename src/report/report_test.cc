// The report model end to end over event lines: how parents appear in each
// mode, tests that never finish, packages that fail on their own, lines
// that are not events, and bounded memory.
#include "report/report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "report/report_testing.h"

namespace zu::report {
namespace {

using namespace testing;

// A failed parent with a failed subtest, a parent that failed on its own,
// and a passing parent.
std::string parentsStream() {
  return ev("run", "p", "TestA") + ev("run", "p", "TestA/x") + ev("output", "p", "TestA/x", "    x.t:1: boom\n") +
         ev("run", "p", "TestA/y") + ev("output", "p", "TestA", "--- FAIL: TestA (0.10s)\n") +
         ev("fail", "p", "TestA/x", "", "0.05") + ev("pass", "p", "TestA/y", "", "0") +
         ev("fail", "p", "TestA", "", "0.1") + ev("run", "p", "TestB") + ev("run", "p", "TestB/z") +
         ev("pass", "p", "TestB/z", "", "0") + ev("output", "p", "TestB", "    b.t:9: cleanup failed\n") +
         ev("fail", "p", "TestB", "", "0.2") + ev("run", "p", "TestC") + ev("run", "p", "TestC/w") +
         ev("pass", "p", "TestC/w", "", "0") + ev("pass", "p", "TestC", "", "0") + ev("output", "p", "", "FAIL\n") +
         ev("fail", "p", "", "", "0.5");
}

TEST(Report, ParentsInEachMode) {
  const struct {
    Parents mode;
    std::vector<std::string> cases;
    uint64_t failures;
  } cases[] = {
      {Parents::kAll,
       {"TestA/x=fail", "TestA/y=pass", "TestA=fail", "TestB/z=pass", "TestB=fail", "TestC/w=pass", "TestC=pass"},
       3},
      {Parents::kExplained,
       {"TestA/x=fail", "TestA/y=pass", "TestA=pass", "TestB/z=pass", "TestB=fail", "TestC/w=pass", "TestC=pass"},
       2},
      {Parents::kLeaves, {"TestA/x=fail", "TestA/y=pass", "TestB/z=pass", "TestB=fail", "TestC/w=pass"}, 2},
  };
  for (const auto& c : cases) {
    const reportRun r = runReport(parentsStream(), {.parents = c.mode});
    EXPECT_EQ(casesOf(r.xml), c.cases) << static_cast<int>(c.mode);
    EXPECT_EQ(r.totals.failures, c.failures);
    EXPECT_EQ(r.totals.tests, c.cases.size());
    EXPECT_NE(r.xml.find("<testsuites tests=\"" + std::to_string(c.cases.size()) + "\" failures=\"" +
                         std::to_string(c.failures) + "\""),
              std::string::npos);
    EXPECT_FALSE(r.passed);
    // TestB's own failure is never lost, nor its output.
    EXPECT_NE(r.xml.find("b.t:9: cleanup failed"), std::string::npos);
  }
  // An explained parent names its failed subtests first and keeps its output.
  const reportRun explained = runReport(parentsStream(), {.parents = Parents::kExplained});
  EXPECT_NE(explained.xml.find("<system-out>failed subtests: TestA/x\n--- FAIL: TestA (0.10s)\n</system-out>"),
            std::string::npos);
  // Without parents, TestA's own output goes to its package's.
  const reportRun leaves = runReport(parentsStream(), {.parents = Parents::kLeaves});
  EXPECT_NE(leaves.xml.find(
                "    <system-out>--- FAIL: TestA (0.10s)\nFAIL\n</system-out>\n    <system-err/>\n  </testsuite>"),
            std::string::npos);
}
TEST(Report, TestsThatNeverFinish) {
  // The program crashed inside a subtest: neither it nor its parent has a
  // result when the package's final event comes.
  const std::string crashed = ev("run", "p", "TestOK") + ev("pass", "p", "TestOK", "", "0") + ev("run", "p", "TestA") +
                              ev("run", "p", "TestA/sub") + ev("output", "p", "TestA/sub", "panic: nil map\n") +
                              ev("fail", "p", "", "", "0.3");
  const struct {
    Parents mode;
    std::vector<std::string> cases;
  } cases[] = {
      {Parents::kAll, {"TestOK=pass", "TestA/sub=error", "TestA=error"}},
      {Parents::kExplained, {"TestOK=pass", "TestA/sub=error", "TestA=pass"}},
      {Parents::kLeaves, {"TestOK=pass", "TestA/sub=error"}},
  };
  for (const auto& c : cases) {
    const reportRun r = runReport(crashed, {.parents = c.mode});
    EXPECT_EQ(casesOf(r.xml), c.cases);
    EXPECT_NE(r.xml.find("<error message=\"did not finish\" type=\"unfinished\">panic: nil map\n</error>"),
              std::string::npos);
    EXPECT_FALSE(r.passed);
  }
  // The input stops in the middle: no final event either.
  const reportRun cut = runReport(ev("run", "p", "TestA") + ev("output", "p", "TestA", "working\n"));
  EXPECT_EQ(casesOf(cut.xml), std::vector<std::string>{"TestA=error"});
  EXPECT_NE(cut.summary.find("--- DID NOT FINISH: TestA (p)\nworking\n"), std::string::npos);
  EXPECT_NE(cut.summary.find("Total: 1 test (0 passed, 0 failed, 0 skipped, 1 did not finish)"), std::string::npos);
}
TEST(Report, PackagesThatFailOnTheirOwn) {
  const struct {
    const char* what;
    std::string stream;
    std::string want;
  } cases[] = {
      {"panic before any test", ev("output", "p", "", "panic: init\n") + ev("fail", "p", "", "", "0.01"),
       "<testcase classname=\"p\" name=\"(package)\" time=\"0.010\">\n"
       "      <failure message=\"Failed\" type=\"package-failed\">panic: init\n</failure>"},
      {"exit status with passing tests",
       ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0") + ev("output", "p", "", "exit status 3\n") +
           ev("fail", "p", "", "", "0"),
       "<failure message=\"Failed\" type=\"package-failed\">exit status 3\n</failure>"},
      {"no final event", ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0"),
       "name=\"(package)\" time=\"0.000\">\n      <error message=\"did not finish\" type=\"unfinished\"/>"},
  };
  for (const auto& c : cases) {
    const reportRun r = runReport(c.stream);
    EXPECT_NE(r.xml.find(c.want), std::string::npos) << c.what << "\n" << r.xml;
    EXPECT_FALSE(r.passed) << c.what;
  }
  // A package whose test failed has no extra case.
  const reportRun r = runReport(ev("run", "p", "TestA") + ev("fail", "p", "TestA", "", "0") +
                                ev("output", "p", "", "FAIL\n") + ev("fail", "p", "", "", "0"));
  EXPECT_EQ(casesOf(r.xml), std::vector<std::string>{"TestA=fail"});
}

TEST(Report, FieldsOfTheWrongKindMakeNoEvent) {
  // No phantom suite of a package that is an array, no output dropped in
  // silence, no time of a test past a year: each such line is counted.
  const std::string stream = ev("run", "p", "TestA") +
                             R"({"Action":"run","Package":["p"],"Test":"TestB"})"
                             "\n" +
                             R"({"Action":"output","Package":"p","Test":"TestA","Output":123})"
                             "\n" +
                             R"({"Action":"pass","Package":"p","Test":"TestA","Elapsed":1e308})"
                             "\n" +
                             ev("pass", "p", "TestA", "", "0.5") + ev("pass", "p", "", "", "1");
  const reportRun r = runReport(stream);
  EXPECT_EQ(casesOf(r.xml), (std::vector<std::string>{"TestA=pass"}));
  EXPECT_EQ(r.xml.find("(no package)"), std::string::npos) << r.xml;
  EXPECT_NE(
      r.summary.find("  in.json:2: \"Package\" is not a string: {\"Action\":\"run\",\"Package\":[\"p\"],"
                     "\"Test\":\"TestB\"}\n  in.json:3: \"Output\" is not a string: {\"Action\":\"output\","
                     "\"Package\":\"p\",\"Test\":\"TestA\",\"Output\":123}\n  in.json:4: \"Elapsed\" is more than a "
                     "year: {\"Action\":\"pass\",\"Package\":\"p\",\"Test\":\"TestA\",\"Elapsed\":1e308}\n"),
      std::string::npos)
      << r.summary;
  EXPECT_FALSE(r.passed);
}

TEST(Report, LinesThatAreNotEvents) {
  std::string stream = ev("run", "p", "TestA") + "\n  \r\n";  // blank lines are passed over
  for (int i = 0; i < 25; i++) stream += "not json " + std::to_string(i) + "\n";
  stream += ev("pass", "p", "TestA", "", "0") + "[1]\n" + ev("pass", "p", "", "", "0");
  stream.pop_back();  // the last line has no line feed
  MemorySpool spool;
  Report r({}, spool, zeroClock);
  // Cut anywhere, the lines are the same.
  for (size_t at = 0; at < stream.size(); at += 7) r.Feed(std::string_view(stream).substr(at, 7), "events.json");
  r.Finish();
  EXPECT_EQ(r.badLines(), 26u);
  EXPECT_FALSE(r.Passed());
  const std::string s = Summary(r, {});
  EXPECT_NE(s.find("  events.json:4: not valid JSON: not json 0\n"), std::string::npos) << s;
  EXPECT_NE(s.find("  events.json:23: not valid JSON: not json 19\n  and 6 more\n"), std::string::npos) << s;
  EXPECT_NE(s.find("Total: 1 test (1 passed, 0 failed, 0 skipped) in 0.00 s; 26 lines that are not events"),
            std::string::npos);
  EXPECT_EQ(s.find("events.json:29"), std::string::npos);

  // A line longer than any event is passed over whole, whatever its pieces,
  // and the next line is read as usual.
  MemorySpool bigSpool;
  Report big({}, bigSpool, zeroClock);
  big.Feed(ev("run", "p", "TestA"), "e");
  const std::string mib(size_t{1} << 20, 'z');
  for (int i = 0; i < 9; i++) big.Feed(mib, "e");
  big.Feed("\n" + ev("pass", "p", "TestA", "", "0") + ev("pass", "p", "", "", "0"), "e");
  big.Finish();
  EXPECT_EQ(big.badLines(), 1u);
  EXPECT_EQ(big.totals().tests, 1u);
  EXPECT_NE(Summary(big, {}).find("  e:2: line longer than 8388608 bytes: " + std::string(200, 'z') + " [...]\n"),
            std::string::npos)
      << Summary(big, {});

  // No events at all fails too.
  const reportRun none = runReport("");
  EXPECT_FALSE(none.passed);
  EXPECT_NE(none.summary.find("no events"), std::string::npos);
}
// Output under the name of a test that is not running (a benchmark, or a
// test of a transcript without progress lines) is the test's once its
// result comes: its failure's text, its skip reason, its system-out.
TEST(Report, BenchmarksKeepTheirText) {
  const std::string stream =
      ev("output", "p", "", "BenchmarkFoo\n") + ev("output", "p", "BenchmarkFoo-8", "--- BENCH: BenchmarkFoo-8\n") +
      ev("output", "p", "BenchmarkFoo-8", "    f.t:10: log line\n") + ev("bench", "p", "BenchmarkFoo-8") +
      ev("output", "p", "BenchmarkBad", "--- FAIL: BenchmarkBad\n") +
      ev("output", "p", "BenchmarkBad", "    f.t:20: boom\n") + ev("fail", "p", "BenchmarkBad") +
      ev("output", "p", "BenchmarkGPU", "--- SKIP: BenchmarkGPU\n") +
      ev("output", "p", "BenchmarkGPU", "    no GPU\n") + ev("skip", "p", "BenchmarkGPU") +
      // Nested reports of a transcript without progress lines.
      ev("output", "p", "TestA", "--- FAIL: TestA (0.00s)\n") +
      ev("output", "p", "TestA/sub", "    --- FAIL: TestA/sub (0.00s)\n") +
      ev("output", "p", "TestA/sub", "        a.t:5: wrong\n") + ev("fail", "p", "TestA/sub") +
      ev("fail", "p", "TestA") +
      // Output of a test that ended goes with the package's.
      ev("output", "p", "TestA", "late\n") + ev("output", "p", "", "FAIL\n") + ev("fail", "p");
  const reportRun r = runReport(stream);
  EXPECT_NE(r.xml.find("name=\"BenchmarkFoo-8\" time=\"0.000\">\n      <system-out>--- BENCH: BenchmarkFoo-8\n    "
                       "f.t:10: log line\n</system-out>"),
            std::string::npos)
      << r.xml;
  EXPECT_NE(
      r.xml.find("<failure message=\"Failed\" type=\"failed\">--- FAIL: BenchmarkBad\n    f.t:20: boom\n</failure>"),
      std::string::npos);
  EXPECT_NE(r.xml.find("<skipped message=\"no GPU\"/>"), std::string::npos);
  EXPECT_NE(
      r.xml.find("<failure message=\"Failed\" type=\"failed\">    --- FAIL: TestA/sub (0.00s)\n        a.t:5: wrong\n"),
      std::string::npos);
  EXPECT_NE(r.xml.find("<failure message=\"Failed\" type=\"failed\">--- FAIL: TestA (0.00s)\n</failure>"),
            std::string::npos);
  EXPECT_NE(r.xml.find("<system-out>BenchmarkFoo\nlate\nFAIL\n</system-out>"), std::string::npos) << r.xml;
  EXPECT_NE(r.summary.find("--- FAIL: BenchmarkBad (p)\n--- FAIL: BenchmarkBad\n    f.t:20: boom\n"), std::string::npos)
      << r.summary;
}

// The same event with another time.
std::string at(const std::string& event, const std::string& time) {
  std::string s = event;
  const std::string was = "2024-05-06T07:08:09.123+02:00";
  s.replace(s.find(was), was.size(), time);
  return s;
}

TEST(Report, PackageAndTotalTimes) {
  // A package's time is its verdict line's, else its final event's.
  const std::string verdicts = ev("output", "a", "", "ok  \ta\t0.31s\n") + ev("pass", "a", "", "", "0.5") +
                               ev("output", "b", "", "FAIL\tb\t3.012s\n") + ev("fail", "b", "", "", "0.25") +
                               ev("output", "c", "", "ok  \tc\t1.5s (cached)\n") + ev("pass", "c", "", "", "9") +
                               ev("output", "d", "", "ok  \td\tfast\n") + ev("pass", "d", "", "", "0.125");
  const reportRun v = runReport(verdicts);
  EXPECT_NE(v.summary.find("no tests  a  0.31 s\nFAIL      b  3.01 s\nno tests  c  1.50 s\nno tests  d  0.12 s\n"),
            std::string::npos)
      << v.summary;
  EXPECT_NE(v.xml.find("<testsuite name=\"b\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"3.012\""),
            std::string::npos);
  // The events span a moment only, as in a transcript converted later: the
  // total is the packages' sum.
  EXPECT_NEAR(v.totals.time, 0.31 + 3.012 + 1.5 + 0.125, 1e-9);
  // Two 6-second packages side by side, their events spanning the 6
  // seconds: the total is the wall time.
  const std::string live = at(ev("run", "a", "TestA"), "2024-05-06T07:08:00+02:00") +
                           at(ev("run", "b", "TestB"), "2024-05-06T07:08:00.1+02:00") +
                           at(ev("pass", "a", "TestA", "", "5.9"), "2024-05-06T07:08:05.9+02:00") +
                           at(ev("pass", "a", "", "", "6"), "2024-05-06T07:08:06+02:00") +
                           at(ev("pass", "b", "TestB", "", "5.9"), "2024-05-06T07:08:06+02:00") +
                           at(ev("pass", "b", "", "", "6.02"), "2024-05-06T07:08:06.05+02:00");
  EXPECT_NEAR(runReport(live).totals.time, 6.05, 1e-9);
  EXPECT_NE(runReport(live).summary.find("Total: 2 tests (2 passed, 0 failed, 0 skipped) in 6.05 s"),
            std::string::npos);
}

// How the program ended, and an interruption of the reader itself, are
// said after the output of the cases they cut short and on the package.
TEST(Report, KilledAndInterruptedRuns) {
  {
    MemorySpool spool;
    Report r({.junit = true}, spool, zeroClock);
    r.Feed(ev("run", "p", "TestStuck") + ev("output", "p", "TestStuck", "working"), "prog");
    r.ProgramEnded("p", "killed by signal KILL");
    r.Feed("\n" + ev("fail", "p"), "prog");
    r.Finish();
    CollectSink sink;
    ASSERT_FALSE(WriteJUnit(r, sink));
    EXPECT_NE(sink.data.find(
                  "<error message=\"did not finish\" type=\"unfinished\">working\nkilled by signal KILL\n</error>"),
              std::string::npos)
        << sink.data;
    const std::string s = Summary(r, {});
    EXPECT_NE(s.find("FAIL      p  0.00 s  (killed by signal KILL)\n"), std::string::npos) << s;
    EXPECT_NE(s.find("--- DID NOT FINISH: TestStuck (p)\nworking\nkilled by signal KILL\n"), std::string::npos) << s;
  }
  {
    // Every test passed, and the program exited 3.
    MemorySpool spool;
    Report r({.junit = true}, spool, zeroClock);
    r.Feed(ev("run", "p", "TestA") + ev("pass", "p", "TestA") + ev("output", "p", "", "PASS\n"), "prog");
    r.ProgramEnded("p", "exit status 3");
    r.Feed(ev("fail", "p"), "prog");
    r.Finish();
    CollectSink sink;
    ASSERT_FALSE(WriteJUnit(r, sink));
    EXPECT_NE(
        sink.data.find(
            "name=\"(package)\" time=\"0.000\">\n      <failure message=\"Failed\" type=\"package-failed\">PASS\nexit "
            "status 3\n</failure>"),
        std::string::npos)
        << sink.data;
  }
  {
    // The reader was interrupted: one package ended, one test still ran.
    MemorySpool spool;
    Report r({.junit = true}, spool, zeroClock);
    r.Feed(ev("run", "a", "TestA") + ev("pass", "a", "TestA") + ev("pass", "a") + ev("run", "b", "TestB"), "in");
    r.Interrupted("interrupted by SIGTERM");
    r.Finish();
    CollectSink sink;
    ASSERT_FALSE(WriteJUnit(r, sink));
    const std::string note = "interrupted by SIGTERM: the report covers the events read until then\n";
    EXPECT_NE(sink.data.find("<system-out>" + note + "</system-out>"), std::string::npos) << sink.data;
    EXPECT_NE(sink.data.find("<error message=\"did not finish\" type=\"unfinished\">" + note + "</error>"),
              std::string::npos);
    const std::string s = Summary(r, {});
    EXPECT_NE(s.find("\n" + note + "\nTotal: 2 tests (1 passed"), std::string::npos) << s;
  }
}

TEST(Report, OutputStaysWithinItsBudget) {
  // 20 MB of output in one failing test, and as much outside any test.
  MemorySpool spool;
  Report r({.maxOutput = 1000}, spool, zeroClock);
  r.Feed(ev("run", "p", "TestBig"), "in");
  const std::string line = ev("output", "p", "TestBig", std::string(1000, 'x') + "\n");
  const std::string outside = ev("output", "p", "", std::string(1000, 'y') + "\n");
  for (int i = 0; i < 20000; i++) r.Feed(line + outside, "in");
  r.Feed(ev("fail", "p", "TestBig", "", "1") + ev("fail", "p", "", "", "1"), "in");
  r.Finish();
  CollectSink sink;
  ASSERT_FALSE(WriteJUnit(r, sink));
  EXPECT_LT(sink.data.size(), 4000u);
  EXPECT_NE(sink.data.find("[... 20019000 bytes left out ...]"), std::string::npos);
  EXPECT_LT(Summary(r, {}).size(), 2000u);
}
TEST(Report, FileSpoolKeepsEachPackagesCasesTogether) {
  zu::testing::TempDir dir;
  auto spool = FileSpool::Create(dir.Path("cases"));
  ASSERT_TRUE(spool.ok()) << spool.error().message();
  Report r({}, *spool.value(), zeroClock);
  // Two packages whose events interleave.
  std::string stream;
  for (int i = 0; i < 3000; i++) {
    const std::string n = "Test" + std::to_string(i);
    stream += ev("run", i % 3 ? "a" : "b", n) + ev("pass", i % 3 ? "a" : "b", n, "", "0");
  }
  r.Feed(stream + ev("pass", "a", "", "", "0") + ev("pass", "b", "", "", "0"), "in");
  r.Finish();
  CollectSink sink;
  ASSERT_FALSE(WriteJUnit(r, sink));
  const std::vector<std::string> cases = casesOf(sink.data);
  ASSERT_EQ(cases.size(), 3000u);
  // Package b's 1000 cases in order (its event came first), then a's 2000.
  EXPECT_EQ(cases[0], "Test0=pass");
  EXPECT_EQ(cases[999], "Test2997=pass");
  EXPECT_EQ(cases[1000], "Test1=pass");
  EXPECT_EQ(cases[2999], "Test2999=pass");
  const std::string path = spool.value()->path();
  EXPECT_TRUE(path.starts_with(dir.Path("cases.")) && path.ends_with(".spool")) << path;
  spool.value().reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}
}  // namespace
}  // namespace zu::report
