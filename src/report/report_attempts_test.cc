// The report model over several streams of a package, the attempts: a real
// test program run again as a rerun would run it, attempts that did not
// finish, tests that passed and ran again under a parent, a package that
// failed on its own, what a rerun asks of the model, and memory that stays
// flat over many passing tests.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/process.h"
#include "report/report.h"
#include "report/report_testing.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zu::report {
namespace {

using namespace testing;

// The cases of a report as "name=element,element..." in document order,
// the elements inside each case in their order: "pass" for none.
std::vector<std::string> shapesOf(const std::string& xml) {
  std::vector<std::string> out;
  const std::regex cases(
      R"re(<testcase classname="[^"]*" name="([^"]*)" time="[^"]*"(/>|>([\s\S]*?)\n    </testcase>))re");
  const std::regex inner(R"re(\n      <(\w[\w-]*))re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cases); it != std::sregex_iterator(); ++it) {
    std::string shape = (*it)[1].str() + "=";
    const std::string body = (*it)[3].str();
    std::string elements;
    for (auto el = std::sregex_iterator(body.begin(), body.end(), inner); el != std::sregex_iterator(); ++el) {
      if ((*el)[1] == "system-out") continue;
      elements += (elements.empty() ? "" : ",") + (*el)[1].str();
    }
    out.push_back(shape + (elements.empty() ? "pass" : elements));
  }
  return out;
}

// The events trovel makes of the fake program running `script` with `args`,
// with times.
std::string programStream(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), {"-t", "-p", "example.com/fl", FAKE_TEST_PROGRAM, "-fake.script=" + script, "-test.v"});
  CollectSink sink;
  (void)base::Run(base::MakeCommand(TROVEL_PROGRAM, std::move(args)), sink);  // it fails when a test does
  return sink.data;
}

struct run {
  std::string xml, summary;
  bool passed;
  Counts totals;
  std::vector<Failure> failures, flaky;
};

run runAll(const std::string& stream, Options opt = {}) {
  MemorySpool spool;
  Report r(opt, spool, zeroClock);
  r.Feed(stream, "in.json");
  r.Finish();
  CollectSink sink;
  EXPECT_FALSE(WriteJUnit(r, {.hostname = "h"}, sink));
  return {sink.data, Summary(r, {}), r.Passed(), r.totals(), r.failures(), r.flaky()};
}

// A test flaky on its first attempt, one that fails every attempt, a
// flaky subtest whose parent runs again to host it, and a crash in the
// middle of the first attempt with a test after it that runs only in the
// second. The second attempt reruns the failed top-level tests and the one
// that never ran; the third the subtest.
const char kScript[] =
    "package example.com/fl\n"
    "test TestOK time=0.01\n"
    "test TestFlaky fail-on=1 time=0.02 log=want 1, got 2\n"
    "test TestBad fail time=0.03 log=always wrong\n"
    "test TestParent time=0.04\n"
    "test TestParent/ok time=0\n"
    "test TestParent/sub fail-on=1 time=0.01 log=sub flaked\n"
    "test TestCrash crash-on=1 time=0.05\n"
    "test TestAfter time=0.06\n";

std::string threeAttempts(const std::string& script) {
  std::string s = programStream(script, {});
  s += programStream(script, {"-test.run", "^(TestFlaky|TestBad|TestCrash|TestAfter)$"});
  s += programStream(script, {"-test.run", "^TestParent$/^sub$"});
  return s;
}

TEST(Attempts, AProgramRunAgain) {
  zu::testing::TempDir dir;
  const std::string stream = threeAttempts(dir.Write("s.fake", kScript));
  const struct {
    Parents mode;
    std::vector<std::string> cases;
    uint64_t flaky;
  } cases[] = {
      {Parents::kAll,
       {"TestOK=pass", "TestFlaky=flakyFailure", "TestBad=failure,rerunFailure", "TestParent/ok=pass",
        "TestParent/sub=flakyFailure", "TestParent=flakyFailure", "TestCrash=flakyFailure", "TestAfter=pass"},
       4},
      // The parent's failure was its subtest's.
      {Parents::kExplained,
       {"TestOK=pass", "TestFlaky=flakyFailure", "TestBad=failure,rerunFailure", "TestParent/ok=pass",
        "TestParent/sub=flakyFailure", "TestParent=pass", "TestCrash=flakyFailure", "TestAfter=pass"},
       3},
      {Parents::kLeaves,
       {"TestOK=pass", "TestFlaky=flakyFailure", "TestBad=failure,rerunFailure", "TestParent/ok=pass",
        "TestParent/sub=flakyFailure", "TestCrash=flakyFailure", "TestAfter=pass"},
       3},
  };
  for (const auto& c : cases) {
    const run r = runAll(stream, {.parents = c.mode});
    EXPECT_EQ(shapesOf(r.xml), c.cases) << static_cast<int>(c.mode) << "\n" << r.xml;
    EXPECT_EQ(r.totals.tests, c.cases.size());
    EXPECT_EQ(r.totals.failures, 1u);
    EXPECT_EQ(r.totals.flaky, c.flaky);
    EXPECT_FALSE(r.passed);  // TestBad failed in its last attempt
    // Three streams, and no test with more than two attempts.
    EXPECT_NE(r.xml.find("      <property name=\"attempts\" value=\"2\"/>\n"), std::string::npos);
  }
  const run r = runAll(stream);
  // The case holds its last attempt's time and result, and each earlier
  // attempt's failure text.
  EXPECT_NE(r.xml.find("<testcase classname=\"example.com/fl\" name=\"TestBad\" time=\"0.030\">\n"
                       "      <failure message=\"Failed\" type=\"failed\">=== RUN   TestBad\n"
                       "    fake_test.zu:4: always wrong\n    fake_test.zu:4: failed on attempt 2\n"),
            std::string::npos)
      << r.xml;
  EXPECT_NE(r.xml.find("      <rerunFailure message=\"Failed\" type=\"failed\">\n"
                       "        <stackTrace>=== RUN   TestBad\n    fake_test.zu:4: always wrong\n"
                       "    fake_test.zu:4: failed on attempt 1\n"),
            std::string::npos);
  EXPECT_NE(
      r.xml.find("name=\"TestCrash\" time=\"0.050\">\n      <flakyFailure message=\"Failed\" type=\"failed\">\n"
                 "        <stackTrace>=== RUN   TestCrash\n--- FAIL: TestCrash (0.00s)\npanic: TestCrash crashed"),
      std::string::npos);
  // The summary and its readers: failures, then the flaky tests.
  ASSERT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(r.failures[0].test, "TestBad");
  EXPECT_EQ(r.failures[0].attempts, 2u);
  std::vector<std::string> flaky;
  for (const Failure& f : r.flaky) flaky.push_back(f.test + " " + std::to_string(f.attempts));
  EXPECT_EQ(flaky, (std::vector<std::string>{"TestFlaky 2", "TestParent/sub 2", "TestParent 2", "TestCrash 2"}));
  EXPECT_NE(r.summary.find("FAIL      example.com/fl  "), std::string::npos) << r.summary;
  EXPECT_NE(r.summary.find("  (2 attempts)\n"), std::string::npos);
  EXPECT_NE(r.summary.find("\n--- FAIL: TestBad (example.com/fl, 0.03 s; attempt 2/2)\n"), std::string::npos);
  EXPECT_NE(r.summary.find("\n--- FLAKY: TestFlaky (example.com/fl, 0.02 s; passed on attempt 2/2)\n"
                           "  attempt 1/2 failed (0.02 s):\n"
                           "    fake_test.zu:3: want 1, got 2\n"
                           "    fake_test.zu:3: failed on attempt 1\n"
                           "--- FAIL: TestFlaky (0.02s)\n"),
            std::string::npos);
  EXPECT_NE(r.summary.find("Total: 8 tests (3 passed, 4 flaky, 1 failed, 0 skipped) in "), std::string::npos);

  // Without the test that always fails the run passes, flaky tests and
  // all, unless a flaky test fails it.
  std::string script = kScript;
  script.erase(script.find("test TestBad"), script.find("test TestParent ") - script.find("test TestBad"));
  const std::string good = threeAttempts(dir.Write("good.fake", script));
  EXPECT_TRUE(runAll(good).passed) << runAll(good).summary;
  EXPECT_FALSE(runAll(good, {.flakyFails = true}).passed);
}

// Attempts that did not finish: the program crashed inside a subtest, with
// a top-level test that never ran; the rerun runs the crashed test whole.
// The subtest that passed before passes again and is no new case; the one
// that never ran is a case of its own.
TEST(Attempts, AttemptsThatDidNotFinish) {
  const std::string first = ev("run", "p", "TestOK") + ev("pass", "p", "TestOK", "", "0") + ev("run", "p", "TestA") +
                            ev("run", "p", "TestA/one") + ev("pass", "p", "TestA/one", "", "0") +
                            ev("run", "p", "TestA/two") + ev("output", "p", "TestA/two", "panic: nil map\n") +
                            ev("output", "p", "", "exit status 2\n") + ev("fail", "p", "", "", "0.5");
  const std::string second = ev("run", "p", "TestA") + ev("run", "p", "TestA/one") +
                             ev("pass", "p", "TestA/one", "", "0") + ev("run", "p", "TestA/two") +
                             ev("pass", "p", "TestA/two", "", "0.1") + ev("run", "p", "TestA/three") +
                             ev("pass", "p", "TestA/three", "", "0") + ev("pass", "p", "TestA", "", "0.25") +
                             ev("run", "p", "TestB") + ev("pass", "p", "TestB", "", "0") + ev("pass", "p", "", "", "1");
  const struct {
    Parents mode;
    std::vector<std::string> cases;
  } cases[] = {
      {Parents::kAll,
       {"TestOK=pass", "TestA/one=pass", "TestA/two=flakyError", "TestA=flakyError", "TestA/three=pass", "TestB=pass"}},
      {Parents::kExplained,
       {"TestOK=pass", "TestA/one=pass", "TestA/two=flakyError", "TestA=pass", "TestA/three=pass", "TestB=pass"}},
      {Parents::kLeaves, {"TestOK=pass", "TestA/one=pass", "TestA/two=flakyError", "TestA/three=pass", "TestB=pass"}},
  };
  for (const auto& c : cases) {
    const run r = runAll(first + second, {.parents = c.mode});
    EXPECT_EQ(shapesOf(r.xml), c.cases) << static_cast<int>(c.mode) << "\n" << r.xml;
    EXPECT_TRUE(r.passed) << r.summary;
  }
  const run r = runAll(first + second);
  EXPECT_NE(r.xml.find("name=\"TestA/two\" time=\"0.100\">\n      <flakyError message=\"did not finish\" "
                       "type=\"unfinished\">\n        <stackTrace>panic: nil map\n</stackTrace>"),
            std::string::npos)
      << r.xml;
  EXPECT_NE(r.summary.find("--- FLAKY: TestA/two (p, 0.10 s; passed on attempt 2/2)\n"
                           "  attempt 1/2 did not finish:\npanic: nil map\n"),
            std::string::npos)
      << r.summary;
  // The suite's time is every attempt's, and its output too.
  EXPECT_NE(r.xml.find("<testsuite name=\"p\" tests=\"6\" failures=\"0\" errors=\"0\" skipped=\"0\" time=\"1.500\""),
            std::string::npos);
  EXPECT_NE(r.xml.find("<system-out>exit status 2\n</system-out>"), std::string::npos);

  // The rerun crashes again: the test did not finish in its last attempt.
  const run again =
      runAll(first + ev("run", "p", "TestA") + ev("run", "p", "TestA/two") + ev("fail", "p", "", "", "0"));
  EXPECT_EQ(shapesOf(again.xml), (std::vector<std::string>{"TestOK=pass", "TestA/one=pass",
                                                           "TestA/two=error,rerunError", "TestA=error,rerunError"}));
  EXPECT_FALSE(again.passed);
  EXPECT_EQ(again.totals.errors, 2u);
}

// A parent that failed on its own runs again whole: its subtest that passed
// runs again and stays one passing case; a failure there is the parent's.
TEST(Attempts, PassesAreFinal) {
  const std::string first = ev("run", "p", "TestB") + ev("run", "p", "TestB/z") + ev("pass", "p", "TestB/z", "", "0") +
                            ev("output", "p", "TestB", "    b.t:9: cleanup failed\n") +
                            ev("fail", "p", "TestB", "", "0.2") + ev("fail", "p", "", "", "0.5");
  auto rerun = [](const char* z) {
    return ev("run", "p", "TestB") + ev("run", "p", "TestB/z") +
           ev("output", "p", "TestB/z", "    z.t:1: now wrong\n") + ev(z, "p", "TestB/z", "", "0") +
           ev(z, "p", "TestB", "", "0.1") + ev(z, "p", "", "", "0.3");
  };
  const run flaky = runAll(first + rerun("pass"));
  EXPECT_EQ(shapesOf(flaky.xml), (std::vector<std::string>{"TestB/z=pass", "TestB=flakyFailure"}));
  EXPECT_TRUE(flaky.passed);
  const run failed = runAll(first + rerun("fail"));
  EXPECT_EQ(shapesOf(failed.xml), (std::vector<std::string>{"TestB/z=pass", "TestB=failure,rerunFailure"}));
  EXPECT_NE(failed.xml.find("<failure message=\"Failed\" type=\"failed\">    z.t:1: now wrong\n</failure>"),
            std::string::npos)
      << failed.xml;
  EXPECT_FALSE(failed.passed);
  // A test that passed is never an attempt again, on its own either.
  const run twice = runAll(first + rerun("pass") + rerun("pass"));
  EXPECT_EQ(shapesOf(twice.xml), (std::vector<std::string>{"TestB/z=pass", "TestB=flakyFailure"}));
}

// The package's own failure is a case like a test's: a later stream that
// does not fail on its own makes it flaky.
TEST(Attempts, APackageThatFailedOnItsOwn) {
  const std::string panic = ev("output", "p", "", "panic: init\n") + ev("fail", "p", "", "", "0.01");
  const std::string exit3 = ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0") +
                            ev("output", "p", "", "exit status 3\n") + ev("fail", "p", "", "", "0");
  const std::string fine = ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0") + ev("pass", "p", "", "", "0");
  const struct {
    std::string stream;
    std::vector<std::string> cases;
    bool passed;
  } cases[] = {
      {panic + fine, {"(package)=flakyFailure", "TestA=pass"}, true},
      {panic + panic, {"(package)=failure,rerunFailure"}, false},
      {exit3 + ev("fail", "p", "", "", "0"), {"TestA=pass", "(package)=failure,rerunFailure"}, false},
      // The last stream is cut short: it did not finish.
      {panic + ev("run", "p", "TestA") + ev("pass", "p", "TestA", "", "0"),
       {"(package)=error,rerunFailure", "TestA=pass"},
       false},
  };
  for (const auto& c : cases) {
    const run r = runAll(c.stream);
    EXPECT_EQ(shapesOf(r.xml), c.cases) << r.xml;
    EXPECT_EQ(r.passed, c.passed) << r.summary;
  }
  const run r = runAll(panic + fine);
  EXPECT_NE(r.xml.find("<flakyFailure message=\"Failed\" type=\"package-failed\">\n"
                       "        <stackTrace>panic: init\n</stackTrace>"),
            std::string::npos)
      << r.xml;
}

// What a rerun asks between attempts: the tests still failing, which
// top-level tests have a result, and a stream ended where the input is.
TEST(Attempts, WhatARerunAsks) {
  MemorySpool spool;
  Report r({.noteResults = true}, spool, zeroClock);
  r.Feed(ev("run", "p", "TestA") + ev("run", "p", "TestA/x") + ev("fail", "p", "TestA/x", "", "0") +
             ev("fail", "p", "TestA", "", "0") + ev("run", "p", "TestOK") + ev("pass", "p", "TestOK", "", "0") +
             ev("run", "p", "TestOwn") + ev("fail", "p", "TestOwn", "", "0") + ev("run", "p", "TestCut") +
             ev("run", "p", "TestCut/deep"),
         "in");
  // The program was killed: no final event. The stream ends here.
  r.ProgramEnded("p", "killed by signal KILL");
  r.EndStreams();
  EXPECT_EQ(r.PackageRows()[0].programEnd, "killed by signal KILL");
  auto failing = [&r] {
    std::vector<std::string> out;
    for (const FailingTest& f : r.FailingTests("p")) {
      out.push_back(f.test + (f.outcome == Outcome::kFail ? " failed" : " unfinished") +
                    (f.explained ? " explained" : "") + " " + std::to_string(f.attempts));
    }
    return out;
  };
  EXPECT_EQ(failing(), (std::vector<std::string>{"TestA/x failed 1", "TestA failed explained 1", "TestOwn failed 1",
                                                 "TestCut/deep unfinished 1", "TestCut unfinished explained 1"}));
  EXPECT_TRUE(r.HasResult("p", "TestOK"));
  EXPECT_TRUE(r.HasResult("p", "TestA"));
  EXPECT_FALSE(r.HasResult("p", "TestCut"));
  EXPECT_FALSE(r.HasResult("p", "TestNever"));
  EXPECT_FALSE(r.HasResult("q", "TestOK"));
  // The next attempt, beginning with output: TestA/x passes, TestOwn fails again.
  r.Feed(ev("output", "p", "", "rerun\n") + ev("run", "p", "TestA") + ev("run", "p", "TestA/x") +
             ev("pass", "p", "TestA/x", "", "0") + ev("pass", "p", "TestA", "", "0") + ev("run", "p", "TestOwn") +
             ev("fail", "p", "TestOwn", "", "0") + ev("run", "p", "TestCut") + ev("run", "p", "TestCut/deep") +
             ev("pass", "p", "TestCut/deep", "", "0") + ev("pass", "p", "TestCut", "", "0") +
             ev("fail", "p", "", "", "0"),
         "in");
  r.EndStreams();
  EXPECT_EQ(failing(), (std::vector<std::string>{"TestOwn failed 2"}));
  EXPECT_TRUE(r.HasResult("p", "TestCut"));
  r.Finish();
  EXPECT_EQ(r.packageAt(0).streams, 2u);
  // The second start's end was not told: the first's does not stand for it.
  EXPECT_EQ(r.PackageRows()[0].programEnd, "");
  EXPECT_EQ(r.failures().size(), 1u);
  EXPECT_EQ(r.flaky().size(), 4u);
  EXPECT_FALSE(r.Passed());
  // Without the option no result is kept.
  MemorySpool other;
  Report plain({}, other, zeroClock);
  plain.Feed(ev("run", "p", "TestOK") + ev("pass", "p", "TestOK", "", "0"), "in");
  EXPECT_FALSE(plain.HasResult("p", "TestOK"));
}

// A spool that keeps nothing, for streams too large to keep.
class nullSpool final : public Spool {
 public:
  void Append(size_t, std::string_view) override {}
  size_t Reserve(size_t) override { return 0; }
  void Fill(size_t, size_t, std::string_view) override {}
  base::Error CopyTo(size_t, base::Writer&) override { return {}; }
};

#if defined(__GLIBC__)
size_t heapInUse() { return mallinfo2().uordblks; }

// Memory holds the failures and their attempts, not the passes: many
// passing tests, in a first stream and in a later one, with a failing test
// run again between them, leave the heap as it was.
TEST(Attempts, ManyPassingTestsStayFlat) {
  nullSpool spool;
  Report r({}, spool, zeroClock);
  auto passing = [](int from, int n) {
    std::string s;
    for (int i = from; i < from + n; i++) {
      const std::string name = "TestPass" + std::to_string(i);
      s += ev("run", "p", name) + ev("output", "p", name, "=== RUN   " + name + "\n") + ev("run", "p", name + "/sub") +
           ev("pass", "p", name + "/sub", "", "0") + ev("pass", "p", name, "", "0.001");
    }
    return s;
  };
  r.Feed(ev("run", "p", "TestBad") + ev("output", "p", "TestBad", "    bad.t:1: no\n") +
             ev("fail", "p", "TestBad", "", "0") + passing(0, 2000),
         "in");
  const size_t before = heapInUse();
  for (int k = 1; k < 50; k++) r.Feed(passing(k * 2000, 2000), "in");
  r.Feed(ev("fail", "p", "", "", "1") + ev("run", "p", "TestBad") + ev("fail", "p", "TestBad", "", "0") +
             passing(100000, 2000),
         "in");
  for (int k = 51; k < 100; k++) r.Feed(passing(k * 2000, 2000), "in");
  const size_t after = heapInUse();
  EXPECT_LT(after, before + (size_t{64} << 10)) << before << " -> " << after;
  r.Feed(ev("fail", "p", "", "", "1"), "in");
  r.Finish();
  EXPECT_EQ(r.totals().tests, 200001u * 2 - 1);
  EXPECT_EQ(r.failures().size(), 1u);
  EXPECT_EQ(r.failures()[0].attempts, 2u);
}
#endif

}  // namespace
}  // namespace zu::report
