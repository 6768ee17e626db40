// Tests of the elapsed-time reader: the forms of a number it takes, the
// words, and what it turns down.
#include "trovel/elapsed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace zu::trovel {
namespace {

// Runs a table of texts through parseElapsed and compares whether a number came back, its value
// and its sign. NaN has its own loop at the end, since it compares unequal even to itself.
TEST(ElapsedTest, NumbersAndWords) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* in;
    // Empty when the text must be turned down.
    std::optional<double> want;
  } cases[] = {
      {"0.01", 0.01},
      {"1.50", 1.5},
      {"120", 120},
      {".5", 0.5},
      {"5.", 5},
      {"+2", 2},
      {"-2", -2},
      {"1e3", 1000},
      {"1E+3", 1000},
      {"2.5e-3", 0.0025},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"inf", inf},
      {"-Inf", -inf},
      {"+INFINITY", inf},
      {"1e400", {}},
      {"-1e400", {}},
      {"", {}},
      {".", {}},
      {"e5", {}},
      {"1e", {}},
      {"1e+", {}},
      {"1.2.3", {}},
      {"0x10", {}},
      {"1_000", {}},
      {" 1", {}},
      {"1 ", {}},
      {"infin", {}},
      {"+nan", {}},
      {"-nan", {}},
      {"nan(1)", {}},
      {"0.01s", {}},
      {"-0.00", -0.0},
      {"29.55", 29.55},
      {"007.50", 7.5},
      {"123456789012.345", 123456789012.345},
      {"1234567890123.4567", 1234567890123.4567},
      {"0.1000000000000000055511151231257827", 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::optional<double> got = parseElapsed(c.in);
    // Ends the test on a mismatch, so that both optionals hold a value when they are read below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
      // -0.0 == 0.0 holds, so only the sign bit tells "-1e-400" from "1e-400".
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.want));
    }
  }
  // A text turned down becomes 0, which is not NaN, and fails.
  for (const char* s : {"nan", "NaN", "NAN"}) EXPECT_TRUE(std::isnan(parseElapsed(s).value_or(0))) << s;
}

}  // namespace
}  // namespace zu::trovel
