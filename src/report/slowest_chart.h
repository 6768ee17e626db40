// The slowest tests of a run as a bar chart: one SVG drawing, a bar per
// test as long as its elapsed time, longest first.
#pragma once

#include <string>

#include "report/run_record.h"

namespace zu::report {

// The drawing's geometry, for those who read it back.
struct SlowestLayout {
  static constexpr int kRow = 22;
  static constexpr int kTimes = 80;  // the right edge of the times' column
  static constexpr int kBars = 90;   // where the bars start
  static constexpr int kLongest = 500;
  static constexpr size_t kNameChars = 80;  // longer names show their end
};

// Appends the chart of the `n` tests of `rec` with the longest elapsed
// times (ties in the order they ran); nothing when no test has one.
// Returns the number of bars.
size_t AppendSlowestChart(std::string& out, const RunRecord& rec, size_t n);

}  // namespace zu::report
