// Tests for header-field numbers: signs, bases and underscores, the limits
// of 32 and 64 bits, and the fields that hold no number.
#include "kestrel/header_integer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zu::kestrel {
namespace {

// Pairs a field with its wanted number for the loops that end the tests. Whole optionals are
// compared, so an empty `want` matches only an empty result and a 0 returned for a malformed field
// fails its row.
struct NumberCase {
  std::string in;
  std::optional<int64_t> want;
};

// A minus raises the digit limit from 2^63 - 1 to 2^63, so 9223372036854775808 passes only with
// one. The twenty nines are refused at the nineteenth digit, before the multiplication that would
// exceed the limit.
TEST(ParseDecimal, SignedInt64) {
  const std::vector<NumberCase> cases = {
      {"0", 0},
      {"  1234  ", 1234},
      {"\t+17\n", 17},
      {"-5", -5},
      {"00012", 12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parseDecimal(c.in), c.want) << c.in;
}

// With a minus the limit is 2147483648. The last digit of -2147483649 is refused because 214748364
// is above (2147483648 - 9) / 10 = 214748363.
TEST(ParseDecimal, SignedInt32) {
  const std::vector<NumberCase> cases = {
      {"10  ", 10},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parseDecimal(c.in, 32), c.want) << c.in;
}

// An underscore is judged by what precedes it: 0x_1F has the prefix and 0_7 the leading 0, kept as
// a digit, while the second underscore of 1__0 follows another one.
TEST(ParsePrefixed, BasesSignsAndUnderscores) {
  const std::vector<NumberCase> cases = {
      {"0x1F", 31},
      {"0X1f", 31},
      {"010", 8},
      {"0o17", 15},
      {"0O17", 15},
      {"0b11", 3},
      {"0B11", 3},
      {"0", 0},
      {"00", 0},
      {"120      ", 120},
      {"-0x10", -16},
      {"+12", 12},
      {"1_000", 1000},
      {"0x_1F", 31},
      {"0b_1_0", 2},
      {"0_7", 7},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"0x8000000000000000", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1__0", std::nullopt},
      {"0x", std::nullopt},
      {"0x_", std::nullopt},
      {"0b2", std::nullopt},
      {"09", std::nullopt},
      {"0o8", std::nullopt},
      {"0x-1", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(parsePrefixed(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zu::kestrel
