// How a test program picks its tests by a -test.run pattern, and the
// pattern that picks exactly one test by its name.
//
// Rules. A test's name is its name parts joined by `/`, as the program
// prints it (`TestParse/nested/deep`). A pattern is split at every `/` that
// is not inside a bracket class `[...]` (a backslash keeps the character
// after it from opening or closing one); each part is an unanchored regular
// expression (name_regex.h) matched against the name part at the same
// depth. A test runs when every part the pattern has for its depth and
// above matches; parts deeper than the pattern all run, and a test runs
// only under its parent, so a parent runs when a subtest is wanted.
//
// Escaping: in a name part, each of \ . + * ? ( ) | { } ^ $ is written with
// a backslash before it, and [ and ] as \x5b and \x5d, so that a pattern
// made here has no bracket and no `/` but its separators, and reads the
// same wherever a program splits it. Each part is anchored: `^part$`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/name_regex.h"
#include "zu/base/error.h"

namespace zu::report {

// `name` cut at every `/` (a name without one is one part).
std::vector<std::string_view> NameParts(std::string_view name);

// `pattern` cut at every `/` outside brackets; the empty pattern is one
// empty part.
std::vector<std::string_view> PatternParts(std::string_view pattern);

// One name part with the characters above escaped.
std::string QuoteNamePart(std::string_view part);

// The pattern that runs exactly the test `name`, the parents that host it
// and its own subtests: `^TestA$/^x\.1$`.
std::string ExactPattern(std::string_view name);

// A -test.run pattern as the program reads it.
class RunPattern {
 public:
  // The pattern compiled part by part; an error names the part that cannot
  // be read: "part 2 of -test.run \"A/(b\": missing closing )".
  static base::Result<RunPattern> Parse(std::string_view pattern);

  // Whether the program runs the test `name` under this pattern.
  bool Runs(std::string_view name) const;

  size_t size() const { return parts_.size(); }
  // The text of part `i` (0-based).
  const std::string& text(size_t i) const { return texts_[i]; }
  const NameRegex& part(size_t i) const { return parts_[i]; }

 private:
  RunPattern() = default;
  std::vector<std::string> texts_;
  std::vector<NameRegex> parts_;
};

}  // namespace zu::report
