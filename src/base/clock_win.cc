// The clocks on Windows: the precise system time for the instant, the C
// runtime's local-time conversion for the calendar (without TZ the system's
// own zone applies), and the offset worked out from the two.
#include <windows.h>

#include <chrono>

#include "base/clock.h"

namespace zu::base {
namespace {

// The offset that the broken-down local time `tm` shows for `unixSeconds`:
// the runtime's tm has no field for it.
int offsetOf(const std::tm& tm, int64_t unixSeconds) {
  using namespace std::chrono;
  const sys_days day{year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                     static_cast<unsigned>(tm.tm_mday)};
  const int64_t local =
      int64_t{day.time_since_epoch().count()} * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return static_cast<int>(local - unixSeconds);
}

}  // namespace

namespace clock_internal {
void readZone() { _tzset(); }
}  // namespace clock_internal

int64_t WallNowNanos() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  // 100-nanosecond ticks since 1601-01-01.
  const uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  const uint64_t kEpochTicks = 116444736000000000ULL;
  return static_cast<int64_t>((ticks - kEpochTicks) * 100);
}

LocalTime LocalTimeAt(int64_t unixSeconds, int nanoseconds) {
  clock_internal::refreshZone();
  std::tm tm{};
  __time64_t t = unixSeconds;
  if (_localtime64_s(&tm, &t) != 0) return LocalTime{};
  return clock_internal::fromTm(tm, nanoseconds, offsetOf(tm, unixSeconds));
}

}  // namespace zu::base
