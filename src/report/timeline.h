// The run's timeline as one SVG drawing: a lane per test that ran, a bar
// from its run to its result with its paused stretches drawn apart, and
// the time axis in seconds from the first event.
#pragma once

#include <functional>
#include <string>

#include "report/run_record.h"

namespace zu::report {

// The drawing's geometry, for those who read it back.
struct TimelineLayout {
  static constexpr int kWidth = 1000;
  static constexpr int kAxis = 28;               // the axis' band above the lanes
  static constexpr int kLabelled = 300;          // the labels' column, when lanes are labelled
  static constexpr int kRight = 20;              // room right of the plot
  static constexpr size_t kMostLabelled = 1000;  // more lanes than this are drawn thin, unlabelled
  static constexpr int kLane = 18, kThinLane = 5;
};

// Appends the <svg> of the tests in `rec` that have times; nothing when
// none has. `spill`, when given, is called after each lane, so that the
// caller can write out what `out` holds so far. Returns the number of lanes.
size_t AppendTimeline(std::string& out, const RunRecord& rec, const std::function<void()>& spill = {});

}  // namespace zu::report
