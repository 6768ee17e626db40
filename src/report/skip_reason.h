// The reason a skipped test gives: the lines its own code logged, as both
// the JUnit file's <skipped message> and the page show it.
#pragma once

#include <string>
#include <string_view>

namespace zu::report {

// The lines of a skipped test's output without the progress and report
// lines, each without its indentation and trailing blanks, joined by line
// feeds; empty when the test logged nothing.
std::string SkipReason(std::string_view output);

}  // namespace zu::report
