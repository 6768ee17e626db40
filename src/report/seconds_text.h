// Times in seconds as the reports write them: three decimals in the JUnit
// file, two in the summary and the status line.
#pragma once

#include <string>

namespace zu::report {

// Appends "%.3f" of `s` to `out`, without printf for the usual times; at
// most 63 characters (a time of 1e60 seconds is cut short).
void AppendSeconds3(std::string& out, double s);
std::string Seconds3(double s);

// "%.2f" of `s`.
std::string Seconds2(double s);

}  // namespace zu::report
