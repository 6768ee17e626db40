// A test program's own arguments as run mode reads them: the user's
// -test.run and -test.skip found, so that patterns of its own (shards,
// reruns) are combined with theirs and put in place of -test.run.
//
// Rules. Every argument before a `--` is looked at: `-test.run`,
// `--test.run`, with `=PATTERN` or the next argument as its value, and the
// same for -test.skip; the last one counts, as the program reads them.
// The -test.run arguments are taken out of `others`; -test.skip stays
// there, to go to the program unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zu::report {

struct ProgramArgs {
  std::vector<std::string> others;  // the arguments without -test.run
  std::optional<std::string> run, skip;
};

// Reads `args`, the program's arguments after its name.
ProgramArgs ReadProgramArgs(const std::vector<std::string>& args);

// `a.others` with `-test.run PATTERN` after them (before a `--`).
std::vector<std::string> WithRunPattern(const ProgramArgs& a, const std::string& pattern);

}  // namespace zu::report
