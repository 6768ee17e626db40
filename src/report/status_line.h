// The one-line progress text a terminal shows while events arrive: counts
// of results so far and the test that has run longest, with its time.
#pragma once

#include <string>
#include <string_view>

#include "report/report.h"

namespace zu::report {

// The line now, by the model's clock, which also timed the tests' starts.
std::string StatusLine(const Report& r);

// What a terminal is sent to clear the line and draw `line` in its place
// (cut to 200 bytes, so that it stays one line of most terminals), and to
// clear it.
std::string StatusRedraw(std::string line);
inline constexpr std::string_view kStatusClear = "\r\x1b[K";

}  // namespace zu::report
