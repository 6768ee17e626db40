// Numbers as the page's drawings and texts write them: coordinates with
// one decimal, durations in seconds.
#pragma once

#include <string>

namespace zu::report {

// A coordinate with at most one decimal, as "12" or "12.5".
void AppendCoord(std::string& out, double v);

// Seconds with two decimals, as "1.50 s".
std::string Seconds(double s);

}  // namespace zu::report
