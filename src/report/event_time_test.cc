// Reading the Time of events: the forms trovel writes, zone offsets, the
// fraction's digits, and texts that are no time.
#include "report/event_time.h"

#include <gtest/gtest.h>

namespace zu::report {
namespace {

TEST(ParseEventTime, Instants) {
  const struct {
    const char* in;
    int64_t nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2024-05-06T07:08:09.123+02:00", 1714972089'123'000'000},
      {"2024-05-06T05:08:09.123Z", 1714972089'123'000'000},
      {"2024-05-05T21:38:09.123456789-07:30", 1714972089'123'456'789},
      // Digits past nanoseconds are dropped, not rounded.
      {"2024-05-06T05:08:09.1234567891Z", 1714972089'123'456'789},
      {"2000-02-29t12:00:00z", 951825600'000'000'000},
      {"1969-12-31 23:59:59.5Z", -500'000'000},
      {"2096-10-02T07:06:40Z", 4'000'000'000'000'000'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseEventTime(c.in), c.nanos) << c.in;
  }
}

TEST(ParseEventTime, NotTimes) {
  for (const char* in : {"", "2024-05-06", "2024-05-06T07:08:09", "2024-05-06T07:08:09.Z", "2024-13-06T07:08:09Z",
                         "2023-02-29T07:08:09Z", "2024-05-06T24:08:09Z", "2024-05-06T07:08:09+2:00",
                         "2024-05-06T07:08:09Z ", "2024/05/06T07:08:09Z", "2024-05-06T07:08:09+02:00x",
                         // Too far from 1970 for differences in nanoseconds.
                         "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z", "2097-01-01T00:00:00Z"}) {
    EXPECT_EQ(ParseEventTime(in), std::nullopt) << in;
  }
}

}  // namespace
}  // namespace zu::report
