// Tests of the selection-pattern matcher: the syntax it reads, what it
// refuses, agreement with std::regex on random patterns, and hostile input.
#include "report/name_regex.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace zu::report {
namespace {

// Checks the matcher with tables of fixed patterns, random patterns compared with std::regex, and
// patterns at or beyond its limits. Tests that expect a pattern to compile go through this helper:
// a refusal is recorded as a failure before false is returned, so it cannot pass for an expected
// mismatch. Tests that expect or allow a refusal call Compile themselves.
bool searches(const std::string& pattern, const std::string& text) {
  base::Result<NameRegex> re = NameRegex::Compile(pattern);
  EXPECT_TRUE(re) << pattern << ": " << re.error().message();
  return re && re.value().Search(text);
}

TEST(NameRegex, Matches) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // An anchor belongs to its own alternative: `A|^B$` finds A anywhere but B only as the whole
  // text, so xAx matches and xBx does not.
  const Case cases[] = {
      {"", "", true},
      {"", "anything", true},
      {"Parse", "TestParse", true},
      {"^Parse", "TestParse", false},
      {"^Test", "TestParse", true},
      {"Test$", "TestParse", false},
      {"^TestParse$", "TestParse", true},
      {"^TestParse$", "TestParser", false},
      {"^(TestA|TestB)$", "TestB", true},
      {"^(TestA|TestB)$", "TestAB", false},
      {"^(?:A|B)C$", "BC", true},
      {"A|^B$", "xBx", false},
      {"A|^B$", "xAx", true},
      {"a.c", "abc", true},
      {"a.c", "a\nc", false},
      {"^a*$", "", true},
      {"^a+$", "", false},
      {"^ab?c$", "ac", true},
      {"^ab??c$", "abc", true},
      {"^a{2}$", "aa", true},
      {"^a{2}$", "aaa", false},
      {"^a{2,}$", "aaaa", true},
      {"^a{2,3}$", "aaaa", false},
      {"^a{,2}$", "a{,2}", true},  // no count: literal
      {"x{", "x{", true},
      {"a]}", "a]}", true},
      {"^[a-c]+$", "abcab", true},
      {"^[a-c]+$", "abd", false},
      {"^[^a-c]$", "d", true},
      {"^[^a-c]$", "b", false},
      {"^[-a]$", "-", true},
      {"^[a-]$", "-", true},
      {"^[\\]x]$", "]", true},
      {"^[\\d_]+$", "12_3", true},
      {"^\\d\\D\\w\\W\\s\\S$", "1a_- x", true},
      {"^\\x5b\\x5D$", "[]", true},
      {"^\\.\\*\\+\\?\\(\\)\\|\\{\\}\\^\\$\\\\\\/$", ".*+?()|{}^$\\/", true},
      {"^\\t\\n$", "\t\n", true},
      {"^é.$", "éü", true},   // characters, not bytes
      {"^.$", "\xff", true},  // an invalid byte is one character
      {"^()*$", "", true},
      {"^(a*)*b$", "aaab", true},
      {"^(a|)+$", "aaa", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searches(c.pattern, c.text), c.match) << c.pattern << " on " << c.text;
  }
}

TEST(NameRegex, RefusesWhatItCannotRead) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  // Messages are compared whole, so the rows also fix how much of the pattern is quoted: a bad
  // range is cited from its bracket to its upper end, as in `[b-a`.
  const Case cases[] = {
      {"(a", "missing closing )"},
      {"a)", "unexpected )"},
      {"[ab", "missing closing ]"},
      {"*a", "missing argument to repetition operator *"},
      {"{2}", "missing argument to repetition operator {"},
      {"a**", "invalid nested repetition operator"},
      {"a{3,2}", "invalid repeat count {3,2}"},
      {"a{1001}", "invalid repeat count {1001}"},
      {"[b-a]", "invalid character class range [b-a"},
      {"[\\d-z]", "invalid character class range [\\d-z"},
      {"a\\", "trailing backslash at end of expression"},
      {"\\b", "unsupported escape \\b"},
      {"\\pL", "unsupported escape \\p"},
      {"\\1", "unsupported escape \\1"},
      {"\\x4", "unsupported escape \\x without two hex digits"},
      {"(?i)a", "unsupported group syntax (?"},
      {"[]a]", "unsupported class that starts with ]"},
      {"[[:alpha:]]", "unsupported named class [:"},
      {"a\xff", "invalid UTF-8"},
  };
  for (const Case& c : cases) {
    base::Result<NameRegex> re = NameRegex::Compile(c.pattern);
    ASSERT_FALSE(re) << c.pattern;
    EXPECT_EQ(re.error().message(), c.error) << c.pattern;
  }
}

// Random patterns over a few letters and every operator, and random texts:
// wherever std::regex (ECMAScript) reads the pattern too, both agree.
TEST(NameRegex, AgreesWithStdRegex) {
  // Classes, counts and escapes are whole tokens, but parentheses are drawn singly, so a pattern
  // can come out unbalanced and be skipped below.
  const char* tokens[] = {"a", "b",    ".",    "*",   "+",   "?",     "|",    "(",   ")",   "^",
                          "$", "[ab]", "[^a]", "\\.", "{2}", "{1,2}", "{1,}", "(?:", "\\d", "[a-b.]"};
  // The fixed seed makes a run repeatable. Texts are drawn only for compared patterns, so a change
  // in what either side accepts shifts the patterns of later rounds.
  std::mt19937 rng(20240517);
  int compared = 0;
  for (int round = 0; round < 6000; round++) {
    std::string pattern;
    const int len = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < len; i++) pattern += tokens[rng() % std::size(tokens)];
    base::Result<NameRegex> ours = NameRegex::Compile(pattern);
    std::regex theirs;
    try {
      theirs = std::regex(pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      continue;
    }
    // A pattern that only std::regex reads is skipped, not reported: matches are compared here,
    // not which patterns are accepted.
    if (!ours) continue;
    compared++;
    for (int t = 0; t < 8; t++) {
      std::string text;
      const int n = static_cast<int>(rng() % 6);
      for (int i = 0; i < n; i++) text += "ab.1"[rng() % 4];
      ASSERT_EQ(ours.value().Search(text), std::regex_search(text, theirs)) << pattern << " on \"" << text << "\"";
    }
  }
  // Without this floor the test would pass even if nearly every pattern were skipped.
  EXPECT_GT(compared, 1000);
}

// Patterns that make a backtracking matcher take exponential time, or
// recurse once per alternative, end here in steps bounded by their size.
TEST(NameRegex, HostileInputStaysBounded) {
  const std::string as(5000, 'a');
  // The text has no b, so the match must fail, yet the nested stars can split its 5000 letters in
  // exponentially many ways.
  EXPECT_FALSE(searches("^(a*)*(a|b)*(a*)*b$", as));
  // Even with every optional a left out, 30 are still required and the text has 29.
  EXPECT_FALSE(searches("^(a?){30}a{30}$", std::string(29, 'a')));

  std::string wide = "^(";
  for (int i = 0; i < 50000; i++) wide += (i ? "|n" : "n") + std::to_string(i);
  wide += ")$";
  EXPECT_TRUE(searches(wide, "n49999"));
  // The alternative n5000 is a prefix of this text, but `$` refuses the 0 that remains.
  EXPECT_FALSE(searches(wide, "n50000"));

  // 201 nested groups are one too many; the 200 of the next check still compile.
  EXPECT_FALSE(NameRegex::Compile(std::string(NameRegex::kMaxNesting + 1, '(') + "a" +
                                  std::string(NameRegex::kMaxNesting + 1, ')')));
  EXPECT_TRUE(searches(std::string(NameRegex::kMaxNesting, '(') + "a" + std::string(NameRegex::kMaxNesting, ')'), "a"));
  // Each count keeps to its own limit of 1000, but together they ask for 1000 x 1000 x 1000 = 10^9
  // copies, against a kMaxProgram of 2^21, about 2.1 million steps.
  base::Result<NameRegex> huge = NameRegex::Compile("((a{1000}){1000}){1000}");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "expression too large");
  EXPECT_FALSE(NameRegex::Compile(std::string(NameRegex::kMaxPatternBytes + 1, 'a')));
}

}  // namespace
}  // namespace zu::report
