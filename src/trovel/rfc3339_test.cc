// Tests of the time format: RFC 3339 with every zone shape and every
// shape of fraction.
#include "trovel/rfc3339.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zu::trovel {
namespace {

TEST(RFC3339Test, TimeInRFC3339) {
  struct Case {
    base::LocalTime t;
    const char* want;
  } cases[] = {
      {{2021, 3, 5, 14, 30, 7, 500000000, 3600}, "2021-03-05T14:30:07.5+01:00"},
      {{2021, 3, 5, 13, 30, 7, 0, 0}, "2021-03-05T13:30:07Z"},
      {{1999, 12, 31, 23, 59, 59, 1, -5 * 3600}, "1999-12-31T23:59:59.000000001-05:00"},
      {{2024, 1, 2, 3, 4, 5, 123456789, 5 * 3600 + 1800}, "2024-01-02T03:04:05.123456789+05:30"},
      {{2024, 1, 2, 3, 4, 5, 120000000, -(3 * 3600 + 1800)}, "2024-01-02T03:04:05.12-03:30"},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(35);
    EXPECT_EQ(std::string(buf.data(), writeRFC3339(buf.data(), c.t)), c.want);
  }
}

// Every count of trailing zeros, every digit in every place, and a spread
// of other values: the fraction is the nine digits without their zeros.
TEST(RFC3339Test, FractionOfEveryShape) {
  std::vector<int> values;
  for (int p = 1; p <= 100000000; p *= 10) {
    for (int d = 1; d <= 9; d++) values.push_back(d * p);
  }
  for (int i = 0; i < 100000; i++) values.push_back(static_cast<int>((i * 2654435761u) % 999999999u) + 1);
  values.push_back(999999999);
  values.push_back(100000001);
  for (int ns : values) {
    char want[16];
    std::snprintf(want, sizeof want, ".%09d", ns);
    std::string_view w(want);
    while (w.back() == '0') w.remove_suffix(1);
    const base::LocalTime t{2024, 1, 2, 3, 4, 5, ns, 0};
    char buf[40];
    const std::string got(buf, writeRFC3339(buf, t));
    ASSERT_EQ(got, "2024-01-02T03:04:05" + std::string(w) + "Z") << ns;
  }
}

}  // namespace
}  // namespace zu::trovel
