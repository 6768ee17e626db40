// Tests of run mode with the tests' own test program: the time limit and
// its report, the slow notice, shards by hash and by times against a plain
// model of the split, the shards' events merged into the unsharded run, an
// empty shard, shards that need several starts, and reruns: flaky and
// failed tests told apart, a crash, a time-out, the bound, a program that
// takes no -test.run, the user's own pattern.
#include "report/run_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "report/event_files.h"
#include "report/live_report.h"
#include "report/report_file.h"
#include "testing/support.h"

namespace zu::report {
namespace {

using Args = std::vector<std::string>;
constexpr int64_t kMs = 1'000'000;

// What a run gave: its conclusion, what went where the summary goes (the
// notices, then the summary), the JUnit file, the -json file, and the
// test program's count of each test's attempts.
struct Ran {
  Conclusion c;
  std::string summary, junit, json, attempts;
};

// name -> "pass", "skipped", "failure:TYPE" or "error:TYPE", and
// "+flakyFailure" and the like for each earlier attempt, read from the
// JUnit writer's layout (a case's elements on the lines after it).
std::map<std::string, std::string> Cases(const std::string& junit) {
  std::map<std::string, std::string> cases;
  std::string current;
  size_t at = 0;
  while (at < junit.size()) {
    size_t end = junit.find('\n', at);
    if (end == std::string::npos) end = junit.size();
    const std::string line = junit.substr(at, end - at);
    at = end + 1;
    auto attr = [&line](const std::string& name) {
      const size_t from = line.find(" " + name + "=\"");
      if (from == std::string::npos) return std::string();
      const size_t start = from + name.size() + 3;
      return line.substr(start, line.find('"', start) - start);
    };
    if (line.find("<testcase ") != std::string::npos) {
      current = attr("name");
      cases[current] = "pass";
    } else if (line.find("<failure") != std::string::npos || line.find("<error") != std::string::npos) {
      cases[current] = std::string(line.find("<failure") != std::string::npos ? "failure:" : "error:") + attr("type");
    } else if (line.find("<skipped") != std::string::npos) {
      cases[current] = "skipped";
    }
    for (const char* tag : {"flakyFailure", "flakyError", "rerunFailure", "rerunError"}) {
      if (line.find(std::string("<") + tag + " ") != std::string::npos) cases[current] += std::string("+") + tag;
    }
  }
  return cases;
}

// The counts of the summary's last line, without the time.
std::string Totals(const std::string& summary) {
  const size_t at = summary.rfind("Total: ");
  if (at == std::string::npos) return "";
  return summary.substr(at, summary.find(" in ", at) - at);
}

// The lines of `text` equal to `line`.
int CountLines(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size()) {
    n += at == 0 || text[at - 1] == '\n';
  }
  return n;
}

// The top-level names among `cases`.
std::set<std::string> TopLevel(const std::map<std::string, std::string>& cases) {
  std::set<std::string> names;
  for (const auto& [name, result] : cases) {
    if (name.find('/') == std::string::npos) names.insert(name);
  }
  return names;
}

class RunMode : public ::testing::Test {
 protected:
  // Runs the script through run mode with `o` and the program's `extra`
  // arguments (after -test.v), writing the reports to files named after
  // `tag`.
  Ran Run(const std::string& script, RunModeOptions o, const Args& extra = {}, const std::string& tag = "run") {
    const std::string path = dir_.Write("script.txt", script);
    std::remove((path + ".attempts").c_str());
    Args args = {FAKE_TEST_PROGRAM, "-fake.script=" + path, "-test.v"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto json = ReportFile::For(dir_.Path(tag + ".json"));
    EXPECT_TRUE(json);
    o.json = json.value().get();
    if (o.pkg.empty()) o.pkg = "example.com/t";
    Ran r;
    // As the command does: reruns need to know which tests had a result.
    r.c = Conclude(
        tag, [&](LiveReport& live) { return RunProgram(live, args, o); }, r.summary, o.retries > 0);
    r.junit = testing::ReadFileBytes(dir_.Path(tag + ".xml"));
    r.json = testing::ReadFileBytes(dir_.Path(tag + ".json"));
    r.attempts = testing::ReadFileBytes(path + ".attempts");
    return r;
  }

  // File mode over the event files of the runs `tags`.
  Ran Read(const std::vector<std::string>& tags) {
    std::vector<std::string> files;
    for (const std::string& t : tags) files.push_back(dir_.Path(t + ".json"));
    Ran r;
    r.c = Conclude(
        "merged", [&](LiveReport& live) { return ReadEventFiles(live, files); }, r.summary);
    r.junit = testing::ReadFileBytes(dir_.Path("merged.xml"));
    return r;
  }

  std::string Path(const std::string& tag) const { return dir_.Path(tag + ".json"); }

 private:
  template <class F>
  Conclusion Conclude(const std::string& tag, F body, std::string& summary, bool noteResults = false) {
    testing::CollectSink sink;
    ReportOutputs out;
    auto junit = ReportFile::For(dir_.Path(tag + ".xml"));
    EXPECT_TRUE(junit);
    out.junit = std::move(junit).value();
    out.summary = &sink;
    auto live = LiveReport::Create(Options{.noteResults = noteResults}, std::move(out), base::MonotonicNanos);
    EXPECT_TRUE(live);
    Conclusion c = body(*live.value());
    summary = sink.data;
    return c;
  }

  testing::TempDir dir_{"zu-run-mode"};
};

TEST_F(RunMode, ATestPastTheLimitEndsTheProgramAndIsTimedOut) {
  const Ran r =
      Run("package example.com/t\n"
          "test TestFirst\n"
          "test TestHang log=before it hangs\n"
          "test TestHang/stuck hang\n"
          "test TestNever\n",
          {.testTimeoutNanos = 300 * kMs, .graceNanos = 20'000 * kMs});
  EXPECT_EQ(r.c.status, 1);
  const std::map<std::string, std::string> want = {
      {"TestFirst", "pass"}, {"TestHang", "error:unfinished"}, {"TestHang/stuck", "error:timed-out"}};
  EXPECT_EQ(Cases(r.junit), want) << r.junit;
  EXPECT_NE(r.junit.find("<error message=\"timed out after 0.3 s\" type=\"timed-out\">=== RUN   TestHang/stuck\n"
                         "SIGQUIT: quit\n\nstack of the test:\n\tTestHang/stuck\n"),
            std::string::npos)
      << r.junit;
  EXPECT_NE(r.summary.find("--- TIMED OUT: TestHang/stuck (example.com/t, "), std::string::npos) << r.summary;
  EXPECT_NE(r.summary.find("The program was ended for a time-out: TestHang/stuck (example.com/t) ran longer than "
                           "0.3 s (-test-timeout).\n"),
            std::string::npos)
      << r.summary;
  EXPECT_EQ(r.summary.find("killed"), std::string::npos) << "SIGQUIT ended it";
  EXPECT_EQ(r.attempts.find("TestNever"), std::string::npos);
  // The kept events say as much in file mode, but for the limit.
  EXPECT_NE(r.json.find("SIGQUIT: quit"), std::string::npos);
}

TEST_F(RunMode, AProgramDeafToSigquitIsKilledAfterTheGracePeriod) {
  const Ran r =
      Run("test TestDeaf ignore-quit spawn hang\n"
          "test TestNever\n",
          {.testTimeoutNanos = 200 * kMs, .graceNanos = 300 * kMs});
  EXPECT_EQ(r.c.status, 1);
  EXPECT_EQ(Cases(r.junit), (std::map<std::string, std::string>{{"TestDeaf", "error:timed-out"}})) << r.junit;
  EXPECT_NE(r.summary.find("It did not end within 0.3 s of SIGQUIT, and was killed with what it started.\n"),
            std::string::npos)
      << r.summary;
}

TEST_F(RunMode, PausesAndSubtestsAreNotATestsOwnTimeAndSlowTestsAreNamedOnce) {
  // TestPar waits, paused, for the two other top-level tests, and
  // TestParent for its subtests: neither reaches the limit on its own.
  const Ran r =
      Run("package example.com/t\n"
          "test TestSerial sleep=0.4\n"
          "test TestPar parallel sleep=0.4\n"
          "test TestParent\n"
          "test TestParent/one sleep=0.4\n"
          "test TestParent/two sleep=0.4\n",
          {.testTimeoutNanos = 900 * kMs, .slowNanos = 250 * kMs});
  EXPECT_EQ(r.c.status, 0) << r.summary;
  EXPECT_EQ(Cases(r.junit).size(), 5u);
  for (const char* t : {"TestSerial", "TestPar", "TestParent/one", "TestParent/two"}) {
    EXPECT_EQ(CountLines(r.summary, std::string("SLOW  ") + t + " (0.25 s)"), 1) << t << "\n" << r.summary;
    EXPECT_EQ(CountLines(r.summary, std::string("  SLOW  ") + t + " (example.com/t, 0.25 s)"), 1) << t;
  }
  EXPECT_EQ(r.summary.find("SLOW  TestParent ("), std::string::npos) << r.summary;
  EXPECT_EQ(r.summary.find("time-out"), std::string::npos) << r.summary;
}

// A script of `n` top-level tests, every third with a subtest.
std::string ManyTests(int n) {
  std::string s = "package example.com/many\n";
  for (int i = 1; i <= n; i++) {
    const std::string name = "TestCase" + std::to_string(i);
    s += "test " + name + "\n";
    if (i % 3 == 0) s += "test " + name + "/sub\n";
  }
  return s;
}

// The plain model of the split by hash: FNV-1a, 64 bits, of the name.
uint32_t ModelShard(const std::string& name, uint32_t total) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
  return static_cast<uint32_t>(h % total) + 1;
}

TEST_F(RunMode, ShardsByHashRunWhatThePlainModelSays) {
  const int kTests = 30;
  std::set<std::string> all;
  for (uint32_t k = 1; k <= 4; k++) {
    const Ran r = Run(ManyTests(kTests), {.shard = Shard{k, 4}}, {}, "shard" + std::to_string(k));
    EXPECT_EQ(r.c.status, 0) << r.summary;
    std::set<std::string> want;
    for (int i = 1; i <= kTests; i++) {
      const std::string name = "TestCase" + std::to_string(i);
      if (ModelShard(name, 4) == k) want.insert(name);
    }
    const auto cases = Cases(r.junit);
    EXPECT_EQ(TopLevel(cases), want) << "shard " << k;
    for (const auto& [name, result] : cases) EXPECT_TRUE(all.insert(name).second) << name << " ran twice";
    EXPECT_NE(r.summary.find("Shard " + std::to_string(k) + "/4: " + std::to_string(want.size()) +
                             " of 30 top-level tests.\n"),
              std::string::npos)
        << r.summary;
  }
  EXPECT_EQ(all.size(), 40u);  // 30 tests and 10 subtests, each in one shard
}

TEST_F(RunMode, ShardsByTimesBalanceAnEarlierRunsTimes) {
  // The earlier run: each test reports a time of its own.
  const double times[] = {9, 1, 7, 3, 5, 5, 2, 8, 4, 6};
  std::string earlier = "package example.com/timed\n";
  for (size_t i = 0; i < std::size(times); i++) {
    earlier += "test TestT" + std::to_string(i) + " time=" + std::to_string(times[i]) + "\n";
  }
  ASSERT_EQ(Run(earlier, {}, {}, "earlier").c.status, 0);
  // Now with a test more, which has no time.
  const std::string now = earlier + "test TestNew\n";

  // The plain model: longest first (ties by name) into the least loaded
  // shard (ties: the lowest); the new test by its hash.
  std::vector<std::pair<double, std::string>> order;
  for (size_t i = 0; i < std::size(times); i++) order.push_back({times[i], "TestT" + std::to_string(i)});
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  double load[3] = {};
  std::set<std::string> want[3];
  for (const auto& [t, name] : order) {
    const size_t least = std::min_element(std::begin(load), std::end(load)) - std::begin(load);
    load[least] += t;
    want[least].insert(name);
  }
  want[ModelShard("TestNew", 3) - 1].insert("TestNew");
  for (uint32_t k = 1; k <= 3; k++) {
    const Ran r = Run(now, {.shard = Shard{k, 3}, .shardTimes = {Path("earlier")}}, {}, "timed" + std::to_string(k));
    EXPECT_EQ(TopLevel(Cases(r.junit)), want[k - 1]) << "shard " << k;
    EXPECT_NE(r.summary.find(", split by the times of 10 of them"), std::string::npos) << r.summary;
  }
}

TEST_F(RunMode, TheShardsEventsMergeIntoTheReportOfTheWholeRun) {
  const std::string script =
      "package example.com/merge\n"
      "test TestPass\n"
      "test TestFail fail\n"
      "test TestSkip skip\n"
      "test TestParent\n"
      "test TestParent/ok\n"
      "test TestParent/bad fail\n"
      "test TestPaused parallel\n"
      "test TestMore log=some output\n"
      "test TestLast\n";
  const Ran whole = Run(script, {}, {}, "whole");
  std::vector<std::string> tags;
  for (uint32_t k = 1; k <= 3; k++) {
    tags.push_back("part" + std::to_string(k));
    Run(script, {.shard = Shard{k, 3}}, {}, tags.back());
  }
  const Ran merged = Read(tags);
  EXPECT_EQ(Cases(merged.junit), Cases(whole.junit));
  EXPECT_EQ(Cases(whole.junit).size(), 9u);
  EXPECT_EQ(Totals(merged.summary), Totals(whole.summary));
  EXPECT_EQ(Totals(whole.summary), "Total: 9 tests (5 passed, 3 failed, 1 skipped)");
  EXPECT_EQ(merged.c.status, whole.c.status);
  EXPECT_EQ(whole.c.status, 1);
  // The shards' streams ran other tests each: no test had a second attempt.
  EXPECT_EQ(merged.junit.find("name=\"attempts\""), std::string::npos) << merged.junit;
}

TEST_F(RunMode, AShardWithoutTestsPassesAndWritesAnEmptyEventFile) {
  const std::string script = "package example.com/few\ntest TestOne\ntest TestTwo\n";
  uint32_t empty = 0, full = 0;
  for (uint32_t k = 1; k <= 8; k++) {
    const bool has = ModelShard("TestOne", 8) == k || ModelShard("TestTwo", 8) == k;
    (has ? full : empty) = k;
  }
  ASSERT_NE(empty, 0u);
  const Ran none = Run(script, {.shard = Shard{empty, 8}}, {}, "empty");
  EXPECT_EQ(none.c.status, 0) << none.summary;
  EXPECT_TRUE(testing::ReadFileBytes(Path("empty")).empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("empty"))) << "no event file";
  EXPECT_TRUE(none.attempts.empty()) << "the program ran its tests";
  EXPECT_NE(none.summary.find("this shard has no tests to run, and nothing was started.\n"), std::string::npos)
      << none.summary;
  // It adds nothing to a merge.
  const Ran some = Run(script, {.shard = Shard{full, 8}}, {}, "full");
  const Ran merged = Read({"empty", "full"});
  EXPECT_EQ(Cases(merged.junit), Cases(some.junit));
  EXPECT_EQ(merged.c.status, 0);
}

TEST_F(RunMode, AShardTooLongForOnePatternRunsInSeveralStarts) {
  const Ran r = Run(ManyTests(12), {.shard = Shard{1, 1}, .patternLimit = 40});
  EXPECT_EQ(r.c.status, 0) << r.summary;
  EXPECT_EQ(TopLevel(Cases(r.junit)).size(), 12u);
  const std::string note = "Shard 1/1: 12 of 12 top-level tests, in ";
  const size_t runs = r.summary.find(note);
  ASSERT_NE(runs, std::string::npos) << r.summary;
  EXPECT_GT(std::atoi(r.summary.c_str() + runs + note.size()), 2) << r.summary;
  // Each test ran once.
  for (int i = 1; i <= 12; i++) {
    EXPECT_NE(r.attempts.find("1 TestCase" + std::to_string(i) + "\n"), std::string::npos) << r.attempts;
  }
  EXPECT_EQ(r.attempts.find("2 "), std::string::npos) << r.attempts;
  // One stream after another in the event file, read back alike.
  EXPECT_EQ(Cases(Read({"run"}).junit), Cases(r.junit));
}

TEST_F(RunMode, AShardKeepsToTheUsersOwnPattern) {
  const std::string script =
      "test TestA\ntest TestA/x\ntest TestA/y\n"
      "test TestB\ntest TestB/x\n"
      "test TestC\ntest TestC/x\n";
  const Ran plain = Run(script, {}, {"-test.run", "Test[AB]/x"}, "plain");
  const Ran sharded = Run(script, {.shard = Shard{1, 1}}, {"-test.run", "Test[AB]/x"}, "sharded");
  const std::map<std::string, std::string> want = {
      {"TestA", "pass"}, {"TestA/x", "pass"}, {"TestB", "pass"}, {"TestB/x", "pass"}};
  EXPECT_EQ(Cases(plain.junit), want);
  EXPECT_EQ(Cases(sharded.junit), want);
}

TEST_F(RunMode, AProgramThatCannotListItsTestsEndsTheShard) {
  RunModeOptions o{.shard = Shard{1, 2}};
  const Ran r = Run("reject-run\ntest TestA\n", o, {"-fake.script=/no/such/script"});
  EXPECT_EQ(r.c.status, 2);
  ASSERT_EQ(r.c.errors.size(), 1u);
  EXPECT_EQ(r.c.errors[0].message(),
            "listing the tests with -test.list: exit status 1 (fake_test_program: cannot read the script "
            "/no/such/script)");
}

// A test flaky on its first attempt, one that fails every attempt, a
// flaky subtest whose parent runs again to host it, and a crash in the
// middle of the first attempt with a test after it.
const char kFlaky[] =
    "test TestOK\n"
    "test TestFlaky fail-on=1 log=want 1, got 2\n"
    "test TestBad fail log=always wrong\n"
    "test TestParent\n"
    "test TestParent/ok\n"
    "test TestParent/sub fail-on=1 log=sub flaked\n"
    "test TestCrash crash-on=1\n"
    "test TestAfter\n";

TEST_F(RunMode, RerunsTellFlakyTestsFromFailedOnesAndFileModeReadsThemAlike) {
  const Ran r = Run(kFlaky, {.retries = 2});
  EXPECT_EQ(r.c.status, 1) << r.summary;  // TestBad failed every time
  const std::map<std::string, std::string> want = {{"TestOK", "pass"},
                                                   {"TestFlaky", "pass+flakyFailure"},
                                                   {"TestBad", "failure:failed+rerunFailure+rerunFailure"},
                                                   {"TestParent", "pass+flakyFailure"},
                                                   {"TestParent/ok", "pass"},
                                                   {"TestParent/sub", "pass+flakyFailure"},
                                                   {"TestCrash", "pass+flakyFailure"},
                                                   {"TestAfter", "pass"}};
  EXPECT_EQ(Cases(r.junit), want) << r.junit;
  // Each test ran as often as the rule says: TestAfter, which the crash
  // kept from running, once, in the second attempt; TestParent/ok never
  // again, its parent hosting only the failed subtest.
  EXPECT_EQ(r.attempts,
            "1 TestAfter\n3 TestBad\n2 TestCrash\n2 TestFlaky\n1 TestOK\n2 TestParent\n1 TestParent/ok\n"
            "2 TestParent/sub\n");
  EXPECT_NE(r.junit.find("<property name=\"attempts\" value=\"3\"/>"), std::string::npos);
  EXPECT_NE(r.summary.find("Attempt 2: 5 tests run again (TestFlaky, TestBad, TestParent/sub, TestCrash, TestAfter)."),
            std::string::npos)
      << r.summary;
  EXPECT_NE(r.summary.find("Attempt 3: 1 test run again (TestBad)."), std::string::npos) << r.summary;
  EXPECT_EQ(Totals(r.summary), "Total: 8 tests (3 passed, 4 flaky, 1 failed, 0 skipped)");
  // The kept events, every attempt one after the other, read back alike.
  const Ran again = Read({"run"});
  EXPECT_EQ(Cases(again.junit), want);
  EXPECT_EQ(Totals(again.summary), Totals(r.summary));
  EXPECT_EQ(again.c.status, r.c.status);
}

TEST_F(RunMode, RerunsKeepToTheUsersOwnPatternAndPassWhenTheLastAttemptsDo) {
  const Ran r = Run(kFlaky, {.retries = 1}, {"-test.run", "TestFlaky|TestParent/sub", "-test.skip", "TestParent/ok"});
  EXPECT_EQ(r.c.status, 0) << r.summary;
  EXPECT_EQ(Cases(r.junit), (std::map<std::string, std::string>{{"TestFlaky", "pass+flakyFailure"},
                                                                {"TestParent", "pass+flakyFailure"},
                                                                {"TestParent/sub", "pass+flakyFailure"}}))
      << r.junit;
  EXPECT_EQ(r.attempts, "2 TestFlaky\n2 TestParent\n2 TestParent/sub\n");
}

TEST_F(RunMode, AfterATimeOutTheTestsThatNeverRanGetTheirTurn) {
  const Ran r =
      Run("test TestFirst\n"
          "test TestHang hang-on=1\n"
          "test TestAfter\n",
          {.testTimeoutNanos = 300 * kMs, .retries = 1});
  EXPECT_EQ(r.c.status, 0) << r.summary;
  EXPECT_EQ(Cases(r.junit), (std::map<std::string, std::string>{
                                {"TestFirst", "pass"}, {"TestHang", "pass+flakyError"}, {"TestAfter", "pass"}}))
      << r.junit;
  EXPECT_NE(r.junit.find("<flakyError message=\"timed out after 0.3 s\" type=\"timed-out\">"), std::string::npos)
      << r.junit;
  EXPECT_EQ(r.attempts, "1 TestAfter\n1 TestFirst\n2 TestHang\n");
}

TEST_F(RunMode, MoreFailuresThanTheBoundSkipTheReruns) {
  const Ran r = Run(kFlaky, {.retries = 2, .retriesMax = 3});
  EXPECT_EQ(r.c.status, 1);
  EXPECT_NE(r.summary.find("Reruns skipped: 4 tests to run again, more than -retries-max 3."), std::string::npos)
      << r.summary;
  EXPECT_EQ(r.attempts.find("2 "), std::string::npos) << r.attempts;
}

TEST_F(RunMode, AProgramThatTakesNoRunPatternEndsTheRerunsAndTheFirstResultsStand) {
  const Ran plain = Run(kFlaky, {}, {}, "plain");
  for (const char* how : {"reject-run", "run-none"}) {
    const Ran r = Run(std::string(how) + "\n" + kFlaky, {.retries = 2});
    EXPECT_EQ(Cases(r.junit), Cases(plain.junit)) << how;
    EXPECT_EQ(Totals(r.summary), Totals(plain.summary)) << how;
    EXPECT_EQ(CountLines(r.summary, std::string("The program does not take -test.run (") +
                                        (how == std::string("reject-run") ? "exit status 2"
                                                                          : "it ran none of the tests asked for") +
                                        "): the reruns end here, and the results before stand."),
              1)
        << r.summary;
    // The rerun left nothing in the kept events.
    EXPECT_EQ(Cases(Read({"run"}).junit), Cases(plain.junit)) << how;
  }
}

}  // namespace
}  // namespace zu::report
