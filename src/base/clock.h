// Wall-clock time broken down in the local time zone, and a monotonic clock
// for measuring elapsed time.
#pragma once

#include <cstdint>

namespace base {

// A moment of wall-clock time as the local calendar shows it.
struct LocalTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
  int nanosecond = 0;
  int utc_offset = 0;  // seconds east of UTC
};

// The current wall-clock time in the local zone (TZ is honoured).
LocalTime Now();

// The moment `unix_seconds` + `nanoseconds` after the Unix epoch, in the
// local zone.
LocalTime LocalTimeAt(int64_t unix_seconds, int nanoseconds);

// A reading of a clock that never goes backwards, in nanoseconds from an
// arbitrary origin.
int64_t MonotonicNanos();

}  // namespace base
