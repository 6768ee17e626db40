// The run's timeline as one SVG drawing: lanes of tests that ran at
// different times, a bar per attempt of each test from its run to its
// result, its paused stretches thin under its lane, and the time axis
// above and below.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "report/run_record.h"

namespace zu::report {

// The drawing's geometry, for those who read it back.
struct TimelineLayout {
  static constexpr int kWidth = 1000;
  static constexpr int kAxis = 30;   // each axis' band, above and below the lanes
  static constexpr int kLeft = 10;   // room left of the plot
  static constexpr int kRight = 20;  // room right of the plot
  static constexpr int kLane = 22;
  static constexpr int kBarTop = 3, kBar = 14;      // a running stretch within its lane
  static constexpr int kPauseTop = 17, kPause = 3;  // a paused stretch within its lane
  static constexpr double kCharWidth = 14 * 0.602;  // a character of a name (14 px DejaVu Sans Mono)
};

struct TimelineDrawn {
  size_t bars = 0, lanes = 0;
};

// Appends the <svg> of the tests in `rec` that have times; nothing when
// none has. `failureOf` gives the number of a test's failure on the page
// (its bar links to #fN), when it has one. `spill`, when given, is called
// after each bar, so that the caller can write out what `out` holds so far.
TimelineDrawn AppendTimeline(std::string& out, const RunRecord& rec,
                             const std::function<std::optional<size_t>(const TestRun&)>& failureOf,
                             const std::function<void()>& spill = {});

}  // namespace zu::report
