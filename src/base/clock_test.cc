// Tests of the clocks: local-time conversion under several TZ settings and
// the direction of the monotonic clock.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace zu::base {
namespace {

// Sets TZ for one test and restores the old value afterwards.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(tz);
  }
  ~TzGuard() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  // nullptr removes the variable.
  static void Set(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz ? tz : "");
#else
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
#endif
  }
  std::optional<std::string> old_;
};

TEST(ClockTest, LocalTimeFollowsTZ) {
  // 2021-03-05T13:30:07Z, and one moment in northern summer time.
  const int64_t kMarch = 1614951007;
  const int64_t kJuly = 1625146200;  // 2021-07-01T13:30:00Z
  struct Case {
    const char* tz;
    int64_t secs;
    int hour, minute, offset;
  } cases[] = {
      {"UTC0", kMarch, 13, 30, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kMarch, 14, 30, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly, 15, 30, 7200},
      {"EST5EDT,M3.2.0,M11.1.0", kMarch, 8, 30, -5 * 3600},
      {"IST-5:30", kMarch, 19, 0, 5 * 3600 + 1800},
      {"NST3:30", kMarch, 10, 0, -(3 * 3600 + 1800)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    TzGuard tz(c.tz);
    LocalTime t = LocalTimeAt(c.secs, 500000000);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.utcOffset, c.offset);
    EXPECT_EQ(t.nanosecond, 500000000);
  }
  TzGuard tz("UTC0");
  LocalTime t = LocalTimeAt(kMarch, 0);
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.second, 7);
}

TEST(ClockTest, OffsetMatchesTheCalendarWhateverTZSays) {
  // Unset (the system's zone), invalid and empty TZ values still give a
  // calendar that is the instant moved by the offset.
  const int64_t kMarch = 1614951007;
  for (const char* tz : {static_cast<const char*>(nullptr), "not a zone", "", "JST-9"}) {
    SCOPED_TRACE(tz ? tz : "(unset)");
    TzGuard guard(tz);
    const LocalTime t = LocalTimeAt(kMarch, 7);
    using namespace std::chrono;
    const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)};
    const int64_t local = int64_t{day.time_since_epoch().count()} * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    EXPECT_EQ(local - kMarch, t.utcOffset);
    EXPECT_EQ(t.nanosecond, 7);
  }
}

TEST(ClockTest, WallClockIsPlausibleAndMonotonicNeverGoesBack) {
  const WallTime reading = WallTimeOf(WallNowNanos());
  EXPECT_GE(reading.nanoseconds, 0);
  EXPECT_LT(reading.nanoseconds, 1000000000);
  EXPECT_GE(LocalTimeAt(reading).year, 2024);
  int64_t prev = MonotonicNanos();
  for (int i = 0; i < 1000; i++) {
    int64_t next = MonotonicNanos();
    EXPECT_GE(next, prev);
    prev = next;
  }
}

TEST(ClockTest, ReadingsSplitIntoSecondsAndNanoseconds) {
  struct Case {
    int64_t nanos;
    WallTime want;
  } cases[] = {
      {0, {0, 0}},
      {1'614'951'007'500'000'000, {1614951007, 500000000}},
      {-1, {-1, 999999999}},
      {-1'000'000'000, {-1, 0}},
      {-1'500'000'000, {-2, 500000000}},
  };
  for (const Case& c : cases) EXPECT_EQ(WallTimeOf(c.nanos), c.want) << c.nanos;
}

}  // namespace
}  // namespace zu::base
