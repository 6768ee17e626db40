// Tests of the model of -test.run: splitting, which tests a pattern runs,
// and exact patterns of names full of the expression's own characters.
#include "report/test_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace zu::report {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(TestPattern, Splits) {
  using V = std::vector<std::string>;
  EXPECT_EQ(strings(PatternParts("")), V{""});
  EXPECT_EQ(strings(PatternParts("TestA")), (V{"TestA"}));
  EXPECT_EQ(strings(PatternParts("A/b/c")), (V{"A", "b", "c"}));
  EXPECT_EQ(strings(PatternParts("A/")), (V{"A", ""}));
  EXPECT_EQ(strings(PatternParts("A[/]x/y")), (V{"A[/]x", "y"}));
  EXPECT_EQ(strings(PatternParts("A[\\]/]x/y")), (V{"A[\\]/]x", "y"}));
  EXPECT_EQ(strings(PatternParts("A\\[/y")), (V{"A\\[", "y"}));
  EXPECT_EQ(strings(PatternParts("(A/x)")), (V{"(A", "x)"}));
  EXPECT_EQ(strings(NameParts("TestA/x/y")), (V{"TestA", "x", "y"}));
  EXPECT_EQ(strings(NameParts("TestA")), (V{"TestA"}));
}

TEST(TestPattern, RunsByDepth) {
  struct Case {
    const char* pattern;
    const char* name;
    bool runs;
  };
  const Case cases[] = {
      {"", "TestA/x", true},
      {"A", "TestA", true},
      {"A", "TestA/anything/deeper", true},  // parts deeper than the pattern all run
      {"^TestA$", "TestAB", false},
      {"TestA/x", "TestA", true},  // the parent runs to host its subtest
      {"TestA/x", "TestA/x", true},
      {"TestA/x", "TestA/y", false},
      {"TestA/x", "TestA/box/deep", true},
      {"TestA/x/^1$", "TestA/x/10", false},
      {"TestA/x/^1$", "TestA/x", true},
      {"[AB]/x", "TestB/x", true},
      {"Test[/]A", "TestA", false},  // one part: the bracket holds the slash
      {"A|B/x", "TestB/y", false},   // the bar stays in the first part
      {"A|B/x", "TestB/x", true},
  };
  for (const Case& c : cases) {
    base::Result<RunPattern> p = RunPattern::Parse(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p.value().Runs(c.name), c.runs) << c.pattern << " on " << c.name;
  }
}

TEST(TestPattern, ParseErrorNamesThePart) {
  base::Result<RunPattern> p = RunPattern::Parse("TestA/(x");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "part 2 of -test.run \"TestA/(x\": missing closing )");
  EXPECT_FALSE(RunPattern::Parse("(A/x)"));  // a slash inside a group cuts it in two
}

TEST(TestPattern, Quotes) {
  EXPECT_EQ(QuoteNamePart("Test_1"), "Test_1");
  EXPECT_EQ(QuoteNamePart("a.b*c"), "a\\.b\\*c");
  EXPECT_EQ(QuoteNamePart("[x]"), "\\x5bx\\x5d");
  EXPECT_EQ(QuoteNamePart("\\+?(){}|^$"), "\\\\\\+\\?\\(\\)\\{\\}\\|\\^\\$");
  EXPECT_EQ(ExactPattern("TestA"), "^TestA$");
  EXPECT_EQ(ExactPattern("TestA/x.1/"), "^TestA$/^x\\.1$/^$");
}

// Every name the exact pattern of one of these is given runs under it only
// when it is that test, an ancestor or a descendant; the same holds when the
// parts are read by std::regex, as the tests' own test program reads them.
TEST(TestPattern, ExactPatternRunsOnlyItsTest) {
  const std::vector<std::string> names = {"TestA",   "TestAB", "TestA/x", "TestA/x.1", "TestA/xx1", "TestA/x.1/deep",
                                          "Test[A]", "TestA]", "Test[",   "Test(a|b)", "Testa",     "Test.*",
                                          "Test$",   "Test^",  "Test\\",  "Test{2}",   "Test+",     "Test?",
                                          "Test/é",  "Test/e", "Test/",   "Test//x"};
  auto related = [](const std::string& a, const std::string& b) {
    auto prefix = [](const std::string& p, const std::string& s) {
      return s == p || (s.size() > p.size() && s.compare(0, p.size(), p) == 0 && s[p.size()] == '/');
    };
    return prefix(a, b) || prefix(b, a);
  };
  for (const std::string& wanted : names) {
    const std::string pattern = ExactPattern(wanted);
    base::Result<RunPattern> p = RunPattern::Parse(pattern);
    ASSERT_TRUE(p) << pattern << ": " << p.error().message();
    std::vector<std::regex> std;
    for (std::string_view part : PatternParts(pattern)) std.emplace_back(std::string(part), std::regex::ECMAScript);
    for (const std::string& name : names) {
      EXPECT_EQ(p.value().Runs(name), related(wanted, name)) << pattern << " on " << name;
      const std::vector<std::string_view> parts = NameParts(name);
      bool runs = true;
      for (size_t i = 0; i < parts.size() && i < std.size(); i++) {
        runs = runs && std::regex_search(std::string(parts[i]), std[i]);
      }
      EXPECT_EQ(runs, related(wanted, name)) << pattern << " on " << name << " (std::regex)";
    }
  }
}

}  // namespace
}  // namespace zu::report
