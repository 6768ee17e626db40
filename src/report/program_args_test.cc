// Tests of reading a test program's arguments: the user's -test.run taken
// out, -test.skip kept, and run mode's own pattern put in place.
#include "report/program_args.h"

#include <gtest/gtest.h>

namespace zu::report {
namespace {

using Args = std::vector<std::string>;

TEST(ProgramArgs, FindsRunAndSkipInEveryForm) {
  struct Case {
    Args args;
    Args others;
    std::optional<std::string> run, skip;
  };
  const Case cases[] = {
      {{}, {}, std::nullopt, std::nullopt},
      {{"-test.v", "-test.run", "TestA/x"}, {"-test.v"}, "TestA/x", std::nullopt},
      {{"--test.run=A", "-test.skip", "B", "-x"}, {"-test.skip", "B", "-x"}, "A", "B"},
      {{"-test.run=A", "-test.run", "B"}, {}, "B", std::nullopt},  // the last counts
      {{"-test.run="}, {}, "", std::nullopt},
      {{"-test.runx", "y"}, {"-test.runx", "y"}, std::nullopt, std::nullopt},
      {{"-test.run"}, {"-test.run"}, std::nullopt, std::nullopt},  // the program refuses it
      {{"-a", "--", "-test.run", "A"}, {"-a", "--", "-test.run", "A"}, std::nullopt, std::nullopt},
      {{"test.run", "A"}, {"test.run", "A"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const ProgramArgs a = ReadProgramArgs(c.args);
    const std::string where = ::testing::PrintToString(c.args);
    EXPECT_EQ(a.others, c.others) << where;
    EXPECT_EQ(a.run, c.run) << where;
    EXPECT_EQ(a.skip, c.skip) << where;
  }
}

TEST(ProgramArgs, APatternGoesBeforeTheProgramsOwnDashes) {
  EXPECT_EQ(WithRunPattern(ReadProgramArgs({"-test.v", "-test.run", "A"}), "^B$"),
            (Args{"-test.v", "-test.run", "^B$"}));
  EXPECT_EQ(WithRunPattern(ReadProgramArgs({"-x", "--", "y"}), "^B$"), (Args{"-x", "-test.run", "^B$", "--", "y"}));
}

}  // namespace
}  // namespace zu::report
