// Tests of the time stamper: the calendar looked up once per second, the
// zone followed across a change, and fractions of every length.
#include "trovel/time_stamper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "trovel/json_fields.h"

namespace zu::trovel {
namespace {

// A zone one hour east of UTC that moves to two hours at kSwitch, with the
// calendar worked out from the offset, and a count of the conversions.
constexpr int64_t kSwitch = 1616893200;  // 2021-03-28T01:00:00Z
int conversions = 0;
base::LocalTime switchingZone(int64_t secs, int ns) {
  conversions++;
  const int offset = secs < kSwitch ? 3600 : 7200;
  const int64_t local = secs + offset - 1616889600;  // from 2021-03-28T00:00:00 local
  return {
      2021, 3,     28, static_cast<int>(local / 3600), static_cast<int>(local / 60 % 60), static_cast<int>(local % 60),
      ns,   offset};
}

// The line start for `unixNanos`, written into a buffer of exactly the room
// it promises, so that a block copy past it shows under the sanitizer.
std::string Stamp(timeStamper& stamper, int64_t unixNanos) {
  std::vector<char> buf(kLineStartSize + kWriteSlack);
  return std::string(buf.data(), stamper.writeLineStart(buf.data(), unixNanos));
}

// The opening brace and the Time field as a full conversion writes them.
std::string Full(const base::LocalTime& t) {
  char buf[kLineStartSize + kWriteSlack];
  buf[0] = '{';
  return std::string(buf, writeTimeField(buf + 1, t));
}

TEST(TimeStamperTest, ConvertsOncePerSecondAndFollowsTheZone) {
  timeStamper stamper(switchingZone);
  conversions = 0;
  struct Case {
    base::WallTime t;
    const char* want;
  } cases[] = {
      {{kSwitch - 2, 999999999}, R"({"Time":"2021-03-28T01:59:58.999999999+01:00",)"},
      {{kSwitch - 1, 0}, R"({"Time":"2021-03-28T01:59:59+01:00",)"},
      {{kSwitch - 1, 500000000}, R"({"Time":"2021-03-28T01:59:59.5+01:00",)"},
      {{kSwitch - 1, 999999999}, R"({"Time":"2021-03-28T01:59:59.999999999+01:00",)"},
      {{kSwitch, 1}, R"({"Time":"2021-03-28T03:00:00.000000001+02:00",)"},
      {{kSwitch, 120000000}, R"({"Time":"2021-03-28T03:00:00.12+02:00",)"},
      {{kSwitch - 1, 250000000}, R"({"Time":"2021-03-28T01:59:59.25+01:00",)"},  // the clock went back
  };
  for (const Case& c : cases) {
    const std::string got = Stamp(stamper, c.t.seconds * 1000000000 + c.t.nanoseconds);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got, Full(switchingZone(c.t.seconds, c.t.nanoseconds)));
  }
  EXPECT_EQ(conversions, 4 + 7);  // one per second met in a row, and the checks
}

TEST(TimeStamperTest, FractionsOfEveryLength) {
  // No fraction, then one of each length from one digit to nine.
  timeStamper stamper(switchingZone);
  int ns = 0;
  for (int digits = 0; digits <= 9; digits++) {
    if (digits > 0) ns += digits * static_cast<int>(std::pow(10, 9 - digits));
    EXPECT_EQ(Stamp(stamper, int64_t{kSwitch} * 1000000000 + ns), Full(switchingZone(kSwitch, ns))) << ns;
  }
}

}  // namespace
}  // namespace zu::trovel
