// The -test.run patterns that run exactly a set of tests (reruns, shards):
// as few program starts as exactness allows, each pattern within a limit.
//
// Rules. Wanted tests whose parent is wanted too go with the parent (its
// subtests run under it). Top-level tests wanted whole share one pattern,
// `^(TestA|TestB)$`. Subtests of the same parent share one, `^TestA$/^(x|y)$`,
// and so do the subtests of several top-level tests when each has the same
// set of them below the same middle parts: `^(TestA|TestB)$/^x$`. One
// pattern never mixes a test wanted whole with subtests of another, nor
// subtests at different depths: a pattern runs the product of its parts'
// names, so these would run tests nobody asked for. Alternatives are sorted
// by their bytes. A pattern longer than the limit is cut, at its longest
// alternation, into patterns that each fit; a test whose own pattern does
// not fit, or whose name is not valid UTF-8, is reported and not run.
//
// With the user's own -test.run pattern: wanted tests that it does not run
// are reported and left out; the pattern's parts deeper than a generated
// pattern are appended to it (in parentheses when they hold a `|` outside
// brackets and groups), so the subtests the user left out stay out. The
// user's -test.skip needs nothing: it is passed on unchanged beside the
// pattern. A user pattern this model cannot read is an error, and the runs
// must be skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"

namespace zu::report {

// The longest single argument Linux passes to a program (MAX_ARG_STRLEN,
// 128 KiB with the terminating NUL).
inline constexpr size_t kLinuxArgumentLimit = 128 * 1024 - 1;
// The longest whole command line Windows takes, in UTF-16 units; a
// pattern's byte length never counts fewer. The caller subtracts the
// program's name, its other arguments and their quoting.
inline constexpr size_t kWindowsCommandLineLimit = 32767;

// A wanted test that no pattern selects, and why.
struct Unselectable {
  std::string name;
  std::string reason;
};

struct RunPlan {
  // The -test.run patterns, one program start each: the top-level tests
  // wanted whole first, then the subtests.
  std::vector<std::string> patterns;
  // For each pattern, the wanted tests it is there for, sorted (their
  // subtests run too).
  std::vector<std::vector<std::string>> tests;
  // Wanted tests the user's own -test.run pattern does not run.
  std::vector<std::string> excluded;
  std::vector<Unselectable> unselectable;
};

// The plan for running exactly `tests` (names as the program prints them),
// each pattern at most `maxLength` bytes, combined with `userRun` (the
// user's own -test.run pattern; empty for none). The error says why the
// user's pattern cannot be combined.
base::Result<RunPlan> PlanRuns(const std::vector<std::string>& tests, std::string_view userRun, size_t maxLength);

}  // namespace zu::report
