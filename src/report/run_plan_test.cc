// Tests of the patterns that run exactly a set of tests: grouping, the
// length limit, the user's own pattern, each checked against the model of
// the program's selection over a tree of tests and against the tests' own
// test program.
#include "report/run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/process.h"
#include "report/test_pattern.h"
#include "testing/support.h"

namespace zu::report {
namespace {

using Names = std::vector<std::string>;

// TestAB shares the letters of TestA, so a pattern for TestA without its closing anchor would run
// it too and be caught. Test[1] and Test.E hold characters that mean something in a regular
// expression: unescaped, Test[1] would match Test1 and miss its own test. Each subtest's parents
// are listed as well, since running a subtest runs them.
const Names kUniverse = {
    "TestA",     "TestA/x",     "TestA/x/1", "TestA/x/2", "TestA/y",   "TestA/z",   "TestB",
    "TestB/x",   "TestB/y",     "TestC",     "TestC/x",   "TestD",     "TestE",     "Test.E",
    "Test[1]",   "Test[1]/a.b", "TestF",     "TestF/x",   "TestF/x/1", "TestF/x/2", "TestF/y",
    "TestF/y/1", "TestG",       "TestG/x",   "TestG/x/1", "TestAB",    "TestAB/x",  "TestD/x",
};

// True when the names are equal or one is an ancestor of the other. The byte after the shorter
// name has to be a slash: TestA and TestA/x are related, TestA and TestAB are not.
bool related(const std::string& a, const std::string& b) {
  auto under = [](const std::string& p, const std::string& s) {
    return s == p || (s.size() > p.size() && s.compare(0, p.size(), p) == 0 && s[p.size()] == '/');
  };
  return under(a, b) || under(b, a);
}

// The tests of `universe` that should run: the wanted ones the user's
// pattern runs, their parents and their subtests that the user's pattern
// runs too.
std::set<std::string> expected(const Names& universe, const Names& wanted, const std::string& user) {
  // The result is taken without a check, so callers must pass a user pattern that parses.
  base::Result<RunPattern> u = RunPattern::Parse(user);
  std::set<std::string> out;
  for (const std::string& n : universe) {
    for (const std::string& w : wanted) {
      // A wanted test that the user's pattern does not run adds nothing, not even its parents.
      // With TestA wanted and TestA/x/^2$ from the user, TestA, TestA/x and TestA/x/2 are in,
      // while TestA/x/1 and TestA/y are related but left out.
      if (related(w, n) && u.value().Runs(w) && u.value().Runs(n)) out.insert(n);
    }
  }
  return out;
}

std::set<std::string> ranByModel(const RunPlan& plan, const Names& universe) {
  std::set<std::string> out;
  for (const std::string& pattern : plan.patterns) {
    base::Result<RunPattern> p = RunPattern::Parse(pattern);
    EXPECT_TRUE(p) << pattern;
    // EXPECT_TRUE records the failure and goes on, so the loop itself must skip a pattern that has
    // no value.
    if (!p) continue;
    for (const std::string& n : universe) {
      if (p.value().Runs(n)) out.insert(n);
    }
  }
  return out;
}

// Checks that `plan` runs what it should over the universe, each wanted
// test under one pattern only, within the limit.
void expectExact(const RunPlan& plan, const Names& wanted, const std::string& user, size_t limit) {
  // The loop at the end indexes tests by a pattern's place, so a mismatch in size has to stop
  // here.
  ASSERT_EQ(plan.patterns.size(), plan.tests.size());
  for (const std::string& p : plan.patterns) EXPECT_LE(p.size(), limit) << p;
  // Equality of the sets catches both a test that runs without being asked for and one that is
  // missed.
  EXPECT_EQ(ranByModel(plan, kUniverse), expected(kUniverse, wanted, user));
  for (const std::string& w : wanted) {
    if (std::count(plan.excluded.begin(), plan.excluded.end(), w)) continue;
    // Only wanted tests are counted, because a parent may rightly run under several patterns:
    // ^(TestF|TestG)$/^x$/^1$ and ^TestF$/^y$/^1$ both run TestF. A wanted test under two patterns
    // would run twice.
    int under = 0;
    for (const std::string& pattern : plan.patterns) under += RunPattern::Parse(pattern).value().Runs(w);
    EXPECT_EQ(under, 1) << w;
  }
  for (size_t i = 0; i < plan.patterns.size(); i++) {
    for (const std::string& t : plan.tests[i]) {
      EXPECT_TRUE(RunPattern::Parse(plan.patterns[i]).value().Runs(t)) << plan.patterns[i] << " for " << t;
    }
  }
}

// Plans with the defaults most tests need. A planning error is recorded as a failure and gives an
// empty plan, so the calling test goes on.
RunPlan plan(const Names& wanted, const std::string& user = "", size_t limit = kLinuxArgumentLimit) {
  base::Result<RunPlan> p = PlanRuns(wanted, user, limit);
  EXPECT_TRUE(p) << p.error().message();
  return p ? p.value() : RunPlan();
}

TEST(RunPlan, GroupsIntoExactPatterns) {
  struct Case {
    Names wanted;
    Names patterns;
  };
  // Tests share a pattern only when the alternations name no others. TestA/x and TestB/y stay
  // apart, as ^(TestA|TestB)$/^(x|y)$ would also run TestA/y and TestB/x. A wanted subtest of a
  // wanted test needs no pattern of its own, since a pattern runs everything below what it
  // matches. Patterns are compared in order too: those with fewer levels come first in the mixed
  // case.
  const Case cases[] = {
      {{"TestE", "TestD"}, {"^(TestD|TestE)$"}},
      {{"TestA/y", "TestA/x"}, {"^TestA$/^(x|y)$"}},
      {{"TestA/x", "TestB/x", "TestC/x"}, {"^(TestA|TestB|TestC)$/^x$"}},
      {{"TestA/x", "TestB/y"}, {"^TestA$/^x$", "^TestB$/^y$"}},
      {{"TestA/x", "TestA", "TestD", "TestA/x/1"}, {"^(TestA|TestD)$"}},
      {{"TestF/x/1", "TestG/x/1", "TestF/y/1"}, {"^(TestF|TestG)$/^x$/^1$", "^TestF$/^y$/^1$"}},
      {{"TestA/x", "TestB/x", "TestB/y"}, {"^TestA$/^x$", "^TestB$/^(x|y)$"}},
      {{"TestA/x", "TestD", "TestF/x/1"}, {"^TestD$", "^TestA$/^x$", "^TestF$/^x$/^1$"}},
      {{"Test.E", "Test[1]/a.b"}, {"^Test\\.E$", "^Test\\x5b1\\x5d$/^a\\.b$"}},
      {{"TestD", "TestD"}, {"^TestD$"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const RunPlan p = plan(c.wanted);
    EXPECT_EQ(p.patterns, c.patterns);
    expectExact(p, c.wanted, "", kLinuxArgumentLimit);
  }
  // The plan lists the tests its patterns name: TestA/x is dropped because TestA already runs it.
  EXPECT_EQ(plan({"TestA/x", "TestA", "TestD"}).tests, (std::vector<Names>{{"TestA", "TestD"}}));
}

TEST(RunPlan, CutsPatternsToTheLimit) {
  Names tops;
  for (int i = 0; i < 200; i++) tops.push_back("Test" + std::to_string(1000 + i));
  // ^( + 11 names of 8 bytes and 10 bars + )$ is 102 bytes: ten a pattern.
  RunPlan p = plan(tops, "", 100);
  // Ten names take 2 + 80 + 9 + 2 = 93 bytes, so 200 names fill 20 patterns.
  EXPECT_EQ(p.patterns.size(), 20u);
  std::set<std::string> covered;
  for (const Names& t : p.tests) covered.insert(t.begin(), t.end());
  EXPECT_EQ(covered.size(), 200u);
  for (const std::string& pattern : p.patterns) {
    EXPECT_LE(pattern.size(), 100u);
    for (const std::string& n : tops) {
      // The pattern's index comes from its address, which works only because the loop variable is
      // a reference into the vector and not a copy.
      const bool listed =
          std::count(p.tests[&pattern - &p.patterns[0]].begin(), p.tests[&pattern - &p.patterns[0]].end(), n) != 0;
      EXPECT_EQ(RunPattern::Parse(pattern).value().Runs(n), listed) << pattern << " " << n;
    }
  }

  // Subtests of several parents: both alternations cut, every piece exact.
  const Names wanted = {"TestA/x", "TestA/y", "TestB/x", "TestB/y", "TestF/x", "TestF/y", "TestG/x", "TestG/y"};
  // All four parents with both subtests take 35 bytes and fit in 40. Two parents take 23 and fit
  // in 25; one parent, as in ^TestA$/^(x|y)$, takes exactly 15.
  for (size_t limit : {40u, 25u, 15u}) {
    p = plan(wanted, "", limit);
    EXPECT_TRUE(p.unselectable.empty());
    expectExact(p, wanted, "", limit);
  }

  // At the Linux limit, 30,000 names of 13 bytes take four patterns of at
  // most 9,362 names (14 bytes each with its bar, and ^( )$).
  Names many;
  // Adding 100000 and dropping the first digit pads the number to five digits: 7 becomes 100007,
  // then 00007. Names of equal length make the count of patterns predictable.
  for (int i = 0; i < 30000; i++) many.push_back("TestMany" + std::to_string(100000 + i).substr(1));
  p = plan(many);
  EXPECT_EQ(p.patterns.size(), 4u);
  size_t total = 0;
  for (size_t i = 0; i < p.patterns.size(); i++) {
    EXPECT_LE(p.patterns[i].size(), kLinuxArgumentLimit);
    total += p.tests[i].size();
  }
  EXPECT_EQ(total, many.size());
}

TEST(RunPlan, ReportsWhatNoPatternSelects) {
  const std::string longName = "Test" + std::string(200, 'L');
  // The long name has 204 bytes, 206 with its anchors; below TestA it needs ^TestA$ and a slash
  // more, 214. TestD is still planned, so a name that cannot be selected does not fail the others.
  RunPlan p = plan({"TestD", longName, "TestA/" + longName, "Test\xff"}, "", 100);
  EXPECT_EQ(p.patterns, Names{"^TestD$"});
  ASSERT_EQ(p.unselectable.size(), 3u);
  // Sorting frees the checks from the order of the report. Strings compare as unsigned bytes, so
  // the name with \xff comes last.
  std::sort(p.unselectable.begin(), p.unselectable.end(),
            [](const Unselectable& a, const Unselectable& b) { return a.name < b.name; });
  EXPECT_EQ(p.unselectable[0].name, "TestA/" + longName);
  EXPECT_EQ(p.unselectable[0].reason, "its pattern is 214 bytes, over the limit of 100");
  EXPECT_EQ(p.unselectable[1].name, longName);
  EXPECT_EQ(p.unselectable[1].reason, "its pattern is 206 bytes, over the limit of 100");
  EXPECT_EQ(p.unselectable[2].reason, "its name is not valid UTF-8");
}

TEST(RunPlan, CombinesWithTheUsersPattern) {
  struct Case {
    Names wanted;
    std::string user;
    Names patterns;
    Names excluded;
  };
  // Wanted names are anchored, while the user's deeper levels are appended as written, in
  // parentheses where they hold a bar. A wanted test the user's pattern does not run goes to
  // excluded, in the order given here; when all of them do, no pattern is left.
  const Case cases[] = {
      {{"TestA/x", "TestC/x", "TestD"}, "TestA|TestB", {"^TestA$/^x$"}, {"TestC/x", "TestD"}},
      {{"TestA"}, "TestA/x|y", {"^TestA$/(x|y)"}, {}},
      {{"TestA"}, "TestA/x/^2$", {"^TestA$/x/^2$"}, {}},
      {{"TestA/x"}, "TestA/x/[1]", {"^TestA$/^x$/[1]"}, {}},
      {{"TestA", "TestB"}, "/x", {"^(TestA|TestB)$/x"}, {}},
      {{"TestA/x/1", "TestB/x"}, "Test[AB]/y", {}, {"TestA/x/1", "TestB/x"}},
      {{"TestD"}, "", {"^TestD$"}, {}},
  };
  for (const Case& c : cases) {
    const RunPlan p = plan(c.wanted, c.user);
    EXPECT_EQ(p.patterns, c.patterns) << c.user;
    EXPECT_EQ(p.excluded, c.excluded) << c.user;
    expectExact(p, c.wanted, c.user, kLinuxArgumentLimit);
  }

  // Parts are counted from 1 between slashes. The message quotes the pattern, which doubles its
  // backslash, but names the escape with a single one.
  base::Result<RunPlan> bad = PlanRuns({"TestA"}, "TestA/\\bx", kLinuxArgumentLimit);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "part 2 of -test.run \"TestA/\\\\bx\": unsupported escape \\b");
}

// The tests' own test program runs what the model says the patterns run.
TEST(RunPlan, TheProgramRunsThePlan) {
  testing::TempDir dir;
  std::string script;
  for (const std::string& n : kUniverse) script += "test " + n + "\n";
  const std::string path = dir.Write("tests.fake", script);
  // Runs the program once for each pattern and gathers the names into one set, so a parent that
  // runs under two patterns counts once.
  auto ran = [&](const RunPlan& p) {
    std::set<std::string> out;
    for (const std::string& pattern : p.patterns) {
      testing::CollectSink sink;
      const base::Error err = base::Run(
          base::MakeCommand(FAKE_TEST_PROGRAM, {"-fake.script=" + path, "-test.v", "-test.run", pattern}), sink);
      EXPECT_FALSE(err) << err.message();
      // The marker is 10 bytes long and the name follows it to the end of the line. If the last
      // line has no newline, end is npos: the name is the rest of the output and the next search
      // finds nothing.
      for (size_t at = 0; (at = sink.data.find("=== RUN   ", at)) != std::string::npos;) {
        const size_t end = sink.data.find('\n', at);
        out.insert(sink.data.substr(at + 10, end - at - 10));
        at = end;
      }
    }
    return out;
  };
  const Names wanted = {"TestA/x", "TestF/x/1", "TestG/x/1", "Test[1]/a.b", "TestD", "Test.E", "TestB/y"};
  RunPlan p = plan(wanted);
  EXPECT_EQ(ran(p), expected(kUniverse, wanted, ""));
  // TestB is wanted but not matched by the user's pattern, so the expected set is built without
  // it.
  p = plan({"TestA", "TestF", "TestB"}, "Test[AF]/x");
  EXPECT_EQ(ran(p), expected(kUniverse, {"TestA", "TestF"}, "Test[AF]/x"));
  // A lower limit may change the grouping but must not change what runs.
  p = plan(wanted, "", 30);
  EXPECT_EQ(ran(p), expected(kUniverse, wanted, ""));
}

}  // namespace
}  // namespace zu::report
