// What both hosts share of the clocks: the broken-down form of a C library
// time, the check that makes the local zone follow TZ, the monotonic clock.
#include "base/clock.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace zu::base {
namespace clock_internal {

LocalTime fromTm(const std::tm& tm, int nanoseconds, int utcOffset) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanosecond = nanoseconds;
  t.utcOffset = utcOffset;
  return t;
}

// The C library's own check is not enough on either host (the Windows
// runtime reads TZ once; glibc's localtime_r never looks again), and an
// unconditional re-read costs a look at the zone file on every conversion.
void refreshZone() {
  static bool done = false;
  static std::optional<std::string> last;
  const char* tz = std::getenv("TZ");
  std::optional<std::string> now = tz ? std::optional<std::string>(tz) : std::nullopt;
  if (done && now == last) return;
  readZone();
  last = std::move(now);
  done = true;
}

}  // namespace clock_internal

WallTime WallTimeOf(int64_t unixNanos) {
  int64_t seconds = unixNanos / kNanosPerSecond;
  int64_t rest = unixNanos % kNanosPerSecond;
  if (rest < 0) {
    rest += kNanosPerSecond;
    --seconds;
  }
  return {seconds, static_cast<int>(rest)};
}

int64_t MonotonicNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zu::base
