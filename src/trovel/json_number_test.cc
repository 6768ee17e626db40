// Tests of JSON numbers: the plain and exponent forms, and the shortest
// digits that read back as the same double.
#include "trovel/json_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zu::trovel {
namespace {

std::string Num(double v) {
  std::vector<char> buf(32);
  return std::string(buf.data(), writeJSONNumber(buf.data(), v));
}

TEST(JsonNumberTest, NumberForms) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {0.01, "0.01"},
      {1.5, "1.5"},
      {120, "120"},
      {1500, "1500"},
      {12.345, "12.345"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-3.25, "-3.25"},
      {1e-6, "0.000001"},
      {1.234e-5, "0.00001234"},
      {5e-7, "5e-7"},
      {-2.5e-7, "-2.5e-7"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {123456789012345678e3, "123456789012345680000"},
      {1e21, "1e+21"},
      {2.5e22, "2.5e+22"},
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.v), c.want) << c.v;

  // Report times take a shorter way: it must give the same digits as the
  // general one, which are the shortest that read back as the value.
  for (long long k = -3000; k <= 300000; k += 7) {
    for (double v : {k / 1000.0, k / 100.0, k / 10.0, k * 1.0001, k * 1e6 + 0.5}) {
      char buf[40];
      const std::string_view shortest(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
      const std::string got = Num(v);
      ASSERT_EQ(std::strtod(got.c_str(), nullptr), v) << got;
      if (shortest.find('e') == std::string_view::npos) {
        ASSERT_EQ(got, shortest) << v;
      }
    }
  }
}

}  // namespace
}  // namespace zu::trovel
