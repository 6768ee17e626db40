// Wall-clock and monotonic time: the C library's local-time conversion on
// every host, with the host's own calls for the current instant.
#include "base/clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace base {
namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalTime FromTm(const std::tm& tm, int nanoseconds, int utc_offset) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.nanosecond = nanoseconds;
  t.utc_offset = utc_offset;
  return t;
}

// The offset that the broken-down local time `tm` shows for `secs`.
[[maybe_unused]] int OffsetOf(const std::tm& tm, int64_t secs) {
  int64_t local = DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86400 +
                  tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return static_cast<int>(local - secs);
}

// Re-reads the local zone when TZ has changed since the last conversion.
// The C library's own check is not enough on either host (the Windows
// runtime reads TZ once; glibc's localtime_r never looks again), and an
// unconditional re-read costs a look at the zone file on every event.
void RefreshZone() {
  static bool done = false;
  static std::optional<std::string> last;
  const char* tz = std::getenv("TZ");
  std::optional<std::string> now = tz ? std::optional<std::string>(tz) : std::nullopt;
  if (done && now == last) return;
#ifdef _WIN32
  _tzset();
#else
  tzset();
#endif
  last = std::move(now);
  done = true;
}

}  // namespace

#ifdef _WIN32

LocalTime LocalTimeAt(int64_t unix_seconds, int nanoseconds) {
  // Without TZ the system's own time zone applies.
  RefreshZone();
  std::tm tm{};
  __time64_t t = unix_seconds;
  if (_localtime64_s(&tm, &t) != 0) return LocalTime{};
  return FromTm(tm, nanoseconds, OffsetOf(tm, unix_seconds));
}

LocalTime Now() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  // 100-nanosecond ticks since 1601-01-01.
  const uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
  const uint64_t kEpochTicks = 116444736000000000ULL;
  const uint64_t since = ticks - kEpochTicks;
  return LocalTimeAt(static_cast<int64_t>(since / 10000000),
                     static_cast<int>(since % 10000000) * 100);
}

#else

LocalTime LocalTimeAt(int64_t unix_seconds, int nanoseconds) {
  RefreshZone();
  std::tm tm{};
  const time_t t = static_cast<time_t>(unix_seconds);
  if (localtime_r(&t, &tm) == nullptr) return LocalTime{};
  return FromTm(tm, nanoseconds, static_cast<int>(tm.tm_gmtoff));
}

LocalTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return LocalTimeAt(ts.tv_sec, static_cast<int>(ts.tv_nsec));
}

#endif

int64_t MonotonicNanos() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace base
