// Durations as run mode's options take them (-test-timeout 60s) and as the
// reports name them ("timed out after 60 s").
//
// Rules. A duration is one or more decimal numbers, each with a unit: ns,
// us (or µs), ms, s, m or h (`1m30s`, `1.5s`, `250ms`); a bare number is
// seconds (`60`). It is at least 0 and at most kMaxDurationNanos; a value
// finer than a nanosecond is cut to whole nanoseconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zu/base/error.h"

namespace zu::report {

// A week: no test limit or grace period is meant to be longer.
inline constexpr int64_t kMaxDurationNanos = int64_t{7} * 24 * 3600 * 1'000'000'000;

// The nanoseconds of `text`; the error says what is wrong with it:
// "\"5x\": unknown unit x".
base::Result<int64_t> ParseDuration(std::string_view text);

// `nanos` as seconds with at most three decimals and no trailing zeros,
// and the unit: "60 s", "1.5 s", "0.001 s".
std::string DurationText(int64_t nanos);

}  // namespace zu::report
