// The one-line progress text a terminal shows while events arrive: counts
// of results so far, the test that has run longest with its time, and the
// tests paused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report/report.h"

namespace zu::report {

// The line now, by the model's clock, which also timed the tests' starts,
// in at most `columns` columns (one line, never wrapped: the last column is
// left free, and names are made safe for a terminal and cut before the
// counts and the time are). 0 columns: no cut.
std::string StatusLine(const Report& r, size_t columns = 0);

// What a terminal is sent to clear the line and draw `line` (a StatusLine,
// which fits) in its place, and to clear it.
std::string StatusRedraw(std::string_view line);
inline constexpr std::string_view kStatusClear = "\r\x1b[K";

}  // namespace zu::report
