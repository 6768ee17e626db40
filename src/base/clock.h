// Wall-clock time broken down in the local time zone, and a monotonic clock
// for measuring elapsed time.
#pragma once

#include <cstdint>
#include <ctime>

namespace zu::base {

// A reading of the wall clock: seconds and nanoseconds since the Unix epoch.
struct WallTime {
  int64_t seconds = 0;
  int nanoseconds = 0;  // 0..999999999
  bool operator==(const WallTime&) const = default;
};

inline constexpr int64_t kNanosPerSecond = 1'000'000'000;

// The source of wall-clock readings in nanoseconds since the Unix epoch:
// WallNowNanos, or a test's own clock.
using WallClock = int64_t (*)();

// A moment of wall-clock time as the local calendar shows it.
struct LocalTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
  int nanosecond = 0;
  int utcOffset = 0;  // seconds east of UTC
};

// The current reading of the wall clock in nanoseconds since the Unix epoch,
// which reach from 1677 to 2262: the system's own clock, read each time.
int64_t WallNowNanos();
// A reading in nanoseconds since the Unix epoch as seconds and nanoseconds,
// the nanoseconds never negative.
WallTime WallTimeOf(int64_t unixNanos);

// The moment `unixSeconds` + `nanoseconds` after the Unix epoch, in the
// local zone. TZ is honoured, and read again whenever it has changed; an
// unset TZ means the system's zone.
LocalTime LocalTimeAt(int64_t unixSeconds, int nanoseconds);
inline LocalTime LocalTimeAt(WallTime t) { return LocalTimeAt(t.seconds, t.nanoseconds); }

// A reading of a clock that never goes backwards, in nanoseconds from an
// arbitrary origin.
int64_t MonotonicNanos();

// The source of monotonic readings: MonotonicNanos, or a test's own clock.
using MonotonicClock = int64_t (*)();

// Shared by the host halves, clock_posix.cc and clock_win.cc.
namespace clock_internal {
LocalTime fromTm(const std::tm& tm, int nanoseconds, int utcOffset);
// Makes the C library read the zone again when TZ has changed since the
// last call (readZone is the host's own call for that).
void refreshZone();
void readZone();
}  // namespace clock_internal

}  // namespace zu::base
