// The clocks on POSIX hosts: clock_gettime for the instant, localtime_r for
// the local calendar and the zone's offset.
#include <time.h>

#include "base/clock.h"

namespace zu::base {

int64_t WallNowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
}

namespace clock_internal {
void readZone() { tzset(); }
}  // namespace clock_internal

LocalTime LocalTimeAt(int64_t unixSeconds, int nanoseconds) {
  clock_internal::refreshZone();
  std::tm tm{};
  const time_t t = static_cast<time_t>(unixSeconds);
  if (localtime_r(&t, &tm) == nullptr) return LocalTime{};
  return clock_internal::fromTm(tm, nanoseconds, static_cast<int>(tm.tm_gmtoff));
}

}  // namespace zu::base
