// Tests of durations: the forms -test-timeout takes, the refusals, and the
// text the reports name a duration by.
#include "report/duration.h"

#include <gtest/gtest.h>

namespace zu::report {
namespace {

TEST(Duration, ParsesUnitsAndRefusesTheRest) {
  struct Case {
    const char* text;
    int64_t nanos;      // when it parses
    const char* error;  // otherwise
  };
  // 168h is exactly the limit, which is still allowed. In "1m30" the bare number is not the whole
  // text, so it needs a unit. The twenty-digit hours do not fit in an int64_t and must be refused
  // before the conversion.
  const Case cases[] = {
      {"60", 60'000'000'000, nullptr},
      {"1.5", 1'500'000'000, nullptr},
      {"60s", 60'000'000'000, nullptr},
      {"250ms", 250'000'000, nullptr},
      {"1m30s", 90'000'000'000, nullptr},
      {"2h", 7'200'000'000'000, nullptr},
      {"3us", 3'000, nullptr},
      {"3\xc2\xb5s", 3'000, nullptr},
      {"7ns", 7, nullptr},
      {"0", 0, nullptr},
      {".5s", 500'000'000, nullptr},
      {"168h", kMaxDurationNanos, nullptr},
      {"", 0, "\"\": not a duration"},
      {"5x", 0, "\"5x\": unknown unit x"},
      {"1m30", 0, "\"1m30\": a unit is missing (ns, us, ms, s, m or h)"},
      {"s", 0, "\"s\": a number is missing"},
      {"-1s", 0, "\"-1s\": a number is missing"},
      {"1.s", 1'000'000'000, nullptr},
      {"169h", 0, "\"169h\": longer than a week"},
      {"99999999999999999999h", 0, "\"99999999999999999999h\": longer than a week"},
  };
  for (const Case& c : cases) {
    auto d = ParseDuration(c.text);
    if (c.error) {
      // Text that parses by mistake yields "parsed", which matches no expected message, so the
      // failure shows what happened.
      EXPECT_EQ(d ? "parsed" : d.error().message(), c.error) << c.text;
    } else {
      ASSERT_TRUE(d) << c.text << ": " << d.error().message();
      EXPECT_EQ(d.value(), c.nanos) << c.text;
    }
  }
}

TEST(Duration, TextHasAtMostThreeDecimals) {
  // Zeros are dropped only down to the decimal point: "60.000" becomes "60." and then "60", never
  // "6".
  EXPECT_EQ(DurationText(60'000'000'000), "60 s");
  EXPECT_EQ(DurationText(1'500'000'000), "1.5 s");
  EXPECT_EQ(DurationText(250'000'000), "0.25 s");
  EXPECT_EQ(DurationText(1'000'000), "0.001 s");
  // Likewise "0.000" keeps the zero before its point.
  EXPECT_EQ(DurationText(0), "0 s");
}

}  // namespace
}  // namespace zu::report
