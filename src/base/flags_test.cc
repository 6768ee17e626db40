// Tests for the option parser: values, terminators, error messages, help
// requests and the exact layout of the option summary.
#include "base/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support.h"

namespace zu::base {
namespace {

// The options of the converter command, with a usage function that only
// counts its calls.
struct Fixture {
  // The order of these members matters: fs keeps a reference to out, and p and t are obtained by
  // registering in fs.
  testing::CollectSink out;
  FlagSet fs{out};
  std::string* p = fs.String("p", "", "report `pkg` as the package being tested");
  bool* t = fs.Bool("t", false, "include timestamps in events");
  int usageCalls = 0;
  Fixture() {
    // This function returns, so Parse goes on to return its error, and out receives the message
    // without a summary.
    fs.SetUsage([this] { ++usageCalls; });
  }
};

TEST(FlagsTest, ParsesValuesAndStopsAtTheFirstNonOption) {
  struct Case {
    std::vector<std::string> args;
    std::string p;
    bool t;
    std::vector<std::string> rest;
  };
  // When an option is repeated the last value wins: "-p", "a", "-p=b" leaves "b". "--" is dropped
  // only while options are still being read; after "prog" it stays in the rest.
  const Case cases[] = {
      {{}, "", false, {}},
      {{"-t", "-p", "pkg", "./x.test", "-test.v"}, "pkg", true, {"./x.test", "-test.v"}},
      {{"--p=a=b", "--t=false"}, "a=b", false, {}},
      {{"-p=", "arg"}, "", false, {"arg"}},
      {{"-p", "-t"}, "-t", false, {}},  // the next argument is the value, dash or not
      {{"-p", "a", "-p=b", "-t=1", "-t=F"}, "b", false, {}},
      {{"-t=0", "--t"}, "", true, {}},
      {{"-t", "false"}, "", true, {"false"}},  // a boolean never takes the next argument
      {{"--", "-t"}, "", false, {"-t"}},
      {{"-t", "-", "-p", "x"}, "", true, {"-", "-p", "x"}},
      {{"prog", "--", "-t"}, "", false, {"prog", "--", "-t"}},
      {{"", "-t"}, "", false, {"", "-t"}},
  };
  for (const Case& c : cases) {
    // Each case needs its own Fixture, since Parse does not put values back to their defaults.
    Fixture f;
    Error err = f.fs.Parse(c.args);
    std::string where = ::testing::PrintToString(c.args);
    EXPECT_FALSE(err) << where << ": " << err.message();
    EXPECT_EQ(*f.p, c.p) << where;
    EXPECT_EQ(*f.t, c.t) << where;
    EXPECT_EQ(f.fs.Args(), c.rest) << where;
    EXPECT_EQ(f.out.data, "") << where;
    EXPECT_EQ(f.usageCalls, 0) << where;
  }
}

TEST(FlagsTest, AcceptsExactlyTheBooleanWords) {
  const std::pair<const char*, bool> words[] = {
      {"1", true},  {"t", true},  {"T", true},  {"TRUE", true},   {"true", true},   {"True", true},
      {"0", false}, {"f", false}, {"F", false}, {"FALSE", false}, {"false", false}, {"False", false},
  };
  // The value is first set to the opposite of what the word should give, so a word that Parse
  // accepted but did not store would be noticed.
  for (const auto& [word, want] : words) {
    Fixture f;
    *f.t = !want;
    EXPECT_FALSE(f.fs.Parse({std::string("-t=") + word})) << word;
    EXPECT_EQ(*f.t, want) << word;
  }
  // The empty word makes "-t=", which carries a value, an empty one, and is refused, while a plain
  // "-t" means true.
  for (const char* word : {"", "yes", "tRUE", "2", " true", "on"}) {
    Fixture f;
    EXPECT_TRUE(f.fs.Parse({std::string("-t=") + word})) << word;
  }
}

TEST(FlagsTest, ReportsErrorsOnceAndCallsUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An unknown option is reported by its bare name with one dash, so "--x=1" becomes "-x", while a
  // syntax error repeats the whole argument. "---t" is such an error because two dashes are
  // removed and the name left, "-t", still starts with one.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--x=1", "-t"}, "flag provided but not defined: -x"},
      {{"-test.v", "prog"}, "flag provided but not defined: -test.v"},
      {{"-t", "---t"}, "bad flag syntax: ---t"},
      {{"-=t"}, "bad flag syntax: -=t"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-t=maybe"}, "invalid boolean value \"maybe\" for -t: parse error"},
      {{"--t="}, "invalid boolean value \"\" for -t: parse error"},
      {{"-t=a\tb\xff"}, "invalid boolean value \"a\\tb\\xff\" for -t: parse error"},
      {{"-p"}, "flag needs an argument: -p"},
      {{"-t", "--p"}, "flag needs an argument: -p"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Error err = f.fs.Parse(c.args);
    std::string where = ::testing::PrintToString(c.args);
    ASSERT_TRUE(err) << where;
    EXPECT_EQ(err.message(), c.message) << where;
    EXPECT_FALSE(err.Is(ErrHelp())) << where;
    // The exact comparison also shows that no summary is printed once a usage function is set.
    EXPECT_EQ(f.out.data, c.message + "\n") << where;
    EXPECT_EQ(f.usageCalls, 1) << where;
  }
}

TEST(FlagsTest, HelpRequestCallsUsageWithoutMessage) {
  // In "-help=x" the value is cut off before the name is compared, so it has no effect.
  for (const char* arg : {"-h", "--h", "-help", "--help", "-help=x"}) {
    Fixture f;
    // The undefined "-x" at the end is never reached: parsing stops at the help request, or out
    // would hold a message.
    Error err = f.fs.Parse({"-t", arg, "-x"});
    EXPECT_TRUE(err.Is(ErrHelp())) << arg;
    EXPECT_EQ(err.message(), "flag: help requested");
    EXPECT_EQ(f.out.data, "") << arg;
    EXPECT_EQ(f.usageCalls, 1) << arg;
  }
  // A program that defines h gets an ordinary option.
  Fixture f;
  // The map is searched before the help names are considered, so this definition takes over "-h".
  bool* h = f.fs.Bool("h", false, "");
  EXPECT_FALSE(f.fs.Parse({"-h"}));
  EXPECT_TRUE(*h);
  EXPECT_EQ(f.usageCalls, 0);
}

TEST(FlagsTest, WithoutUsageFunctionPrintsTheSummary) {
  testing::CollectSink out;
  FlagSet fs(out);
  fs.Bool("w", false, "write build ID");
  EXPECT_TRUE(fs.Parse({"-x"}));
  // The message comes first, then the heading and the summary that callUsage prints when no
  // function is set.
  EXPECT_EQ(out.data, "flag provided but not defined: -x\nUsage:\n  -w\twrite build ID\n");
}

TEST(FlagsTest, SummaryLayout) {
  {
    testing::CollectSink out;
    FlagSet fs(out);
    fs.Bool("w", false, "write build ID");
    fs.PrintDefaults();
    // "  -w" is exactly 4 characters, the longest entry that keeps its help on the same line.
    EXPECT_EQ(out.data, "  -w\twrite build ID\n");
  }
  {
    testing::CollectSink out;
    FlagSet fs(out);
    fs.String("p", "", "report `pkg` as the package being tested in each event");
    fs.PrintDefaults();
    // "  -p pkg" has 8 characters, so the help moves to a line of its own, and the back quotes
    // around pkg are gone.
    EXPECT_EQ(out.data, "  -p pkg\n    \treport pkg as the package being tested in each event\n");
  }
  testing::CollectSink out;
  FlagSet fs(out);
  // The entry "  -é" is 5 bytes but 4 characters, so it still counts as short.
  fs.Bool("\xc3\xa9", false, "one character, two bytes");
  fs.String("z", "", "no `closing quote");
  // Only the first quoted word names the value, so `x` keeps its quotes, and the default is
  // printed through Quote with its quote mark and newline escaped.
  fs.String("o", "a\"b\n", "write `file` (see `x`)");
  fs.Bool("verbose", true, "talk\nmore");
  fs.Bool("b", false, "x `y` z");
  fs.String("e", "", "empty `` name");
  fs.PrintDefaults();
  // The order is that of the names' bytes, not of registration: "é" starts with C3 and so comes
  // after "z".
  EXPECT_EQ(out.data,
            "  -b\tx `y` z\n"
            "  -e string\n    \tempty `` name\n"
            "  -o file\n    \twrite file (see `x`) (default \"a\\\"b\\n\")\n"
            "  -verbose\n    \ttalk\n    \tmore (default true)\n"
            "  -z string\n    \tno `closing quote\n"
            "  -\xc3\xa9\tone character, two bytes\n");
}

TEST(FlagsTest, AListTakesEveryValueInOrder) {
  Fixture f;
  std::vector<std::string>* files = f.fs.List("f", "a `file`");
  // The last "-f" takes "-t" as its value, so the boolean is not set, and "rest" then ends the
  // options. "-f=" adds an empty string rather than nothing.
  EXPECT_FALSE(f.fs.Parse({"-f", "a", "-p", "x", "--f=b", "-f=", "-f", "-t", "rest"}));
  EXPECT_EQ(*files, (std::vector<std::string>{"a", "b", "", "-t"}));
  EXPECT_EQ(*f.p, "x");
  EXPECT_EQ(f.fs.Args(), std::vector<std::string>{"rest"});
  Fixture g;
  g.fs.List("f", "a `file`");
  EXPECT_EQ(g.fs.Parse({"-f"}).message(), "flag needs an argument: -f");
}

TEST(FlagsTest, RedefinitionReplacesTheOption) {
  testing::CollectSink out;
  FlagSet fs(out);
  // This pointer leads into the Flag that the next definition moves to replaced_.
  std::string* first = fs.String("p", "one", "first");
  bool* second = fs.Bool("p", false, "second");
  // "-p" is now a boolean and takes no argument, so "arg" ends the options instead of becoming a
  // value.
  EXPECT_FALSE(fs.Parse({"-p", "arg"}));
  EXPECT_TRUE(*second);
  EXPECT_EQ(*first, "one");  // old storage still valid, untouched
  EXPECT_EQ(fs.Args(), std::vector<std::string>{"arg"});
}

}  // namespace
}  // namespace zu::base
