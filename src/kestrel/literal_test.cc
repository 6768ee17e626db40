// Tests for quoted-literal decoding and header-field numbers: every escape
// form, the three quote styles, and the ways a text can fail to be one.
#include "kestrel/literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zu::kestrel {
namespace {

using namespace std::string_literals;

// Checks the decoding of quoted literals and the parsing of header numbers with tables of inputs
// and wanted optionals. The literal tables go through checkUnquote, and the number tables are
// looped over in their own tests. An empty optional stands for a refused input in both, which
// keeps a literal that decodes to no bytes apart from one that is invalid.
struct UnquoteCase {
  std::string in;
  std::optional<std::string> want;  // nothing: not a valid literal
};

// Default-constructed, so it holds no value. It must not be replaced by an empty string, which is
// the right result for a pair of quotes with nothing between them.
const std::optional<std::string> bad;

// A mismatch is reported at the line in this helper, whichever table it came from, so the printed
// input is what identifies the row. EXPECT_EQ lets the remaining rows run.
void checkUnquote(const std::vector<UnquoteCase>& cases) {
  for (const UnquoteCase& c : cases) {
    std::optional<std::string> got = unquote(c.in);
    EXPECT_EQ(got, c.want) << "input: " << c.in;
  }
}

// Raw strings hand unquote the backslashes themselves, while ordinary strings put the actual bytes
// between the quotes. The difference matters for 0xff: written as an escape it stays one byte, but
// as a raw invalid byte it becomes the three bytes of U+FFFD. Wanted values with a NUL need the s
// suffix, or they would end there. The invalid UTF-8 row is split after \xff because the b that
// follows would otherwise be read as another hex digit.
TEST(Unquote, DoubleQuoted) {
  checkUnquote({
      {R"("abc/def")", "abc/def"},
      {R"("")", ""},
      {R"("a\x41")", "aA"},
      {R"("\a\b\f\n\r\t\v\\\"")", "\a\b\f\n\r\t\v\\\""},
      {R"("\101\000\377")", "A\0\xff"s},
      {R"("\xfF\x00")", "\xff\0"s},
      {R"("\u00e9\U0001F600")", "\xc3\xa9\xf0\x9f\x98\x80"},
      {R"("\U0010FFFF")", "\xf4\x8f\xbf\xbf"},
      {R"("\ud800")", "\xef\xbf\xbd"},  // a surrogate is written as U+FFFD
      {"\"\xc3\xa9\xef\xbf\xbd\"", "\xc3\xa9\xef\xbf\xbd"},
      {"\"a\xff"
       "b\xc3\"",
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},  // invalid UTF-8
      {"\"tab\there\"", "tab\there"},
      {R"("\400")", bad},  // octal above 255
      {R"("\12")", bad},   // too few octal digits
      {R"("\8")", bad},
      {R"("\x4")", bad},
      {R"("\xg0")", bad},
      {R"("\u12")", bad},
      {R"("\U00110000")", bad},  // beyond U+10FFFF
      {R"("\'")", bad},
      {R"("\q")", bad},
      {R"("\")", bad},    // the escaped quote leaves it unclosed
      {"\"a\nb\"", bad},  // raw newline
      {R"("a"b")", bad},  // text after the closing quote
      {R"("a" )", bad},
      {R"("abc)", bad},
      {R"(")", bad},
      {"", bad},
      {R"(x"a")", bad},
  });
}

// Unlike double quotes, back quotes admit a raw newline and leave invalid UTF-8 unchanged. Only
// carriage returns are dropped, with or without a newline after them.
TEST(Unquote, BackQuoted) {
  checkUnquote({
      {R"(`a\n`)", R"(a\n)"},      // no escapes
      {"`a\r\nb\rc`", "a\nbc"},    // carriage returns removed
      {"`\xff\n\"`", "\xff\n\""},  // bytes as they stand
      {"``", ""},
      {"`a`b`", bad},
      {"`a` ", bad},
      {"`abc", bad},
      {"`", bad},
  });
}

// At most one character may stand between the quotes, counted in characters and not bytes: the two
// bytes c3 a9 pass, 'ab' does not. Only the enclosing quote style may be escaped, so \' is valid
// here and \" is not, the reverse of the double-quoted rows.
TEST(Unquote, SingleQuoted) {
  checkUnquote({
      {"'a'", "a"},
      {"'\xc3\xa9'", "\xc3\xa9"},
      {"'\"'", "\""},
      {R"('\'')", "'"},
      {R"('\n')", "\n"},
      {R"('\x41')", "A"},
      {R"('\377')", "\xff"},  // a byte escape gives the byte itself
      {R"('\u00e9')", "\xc3\xa9"},
      {"'\xff'", "\xef\xbf\xbd"},  // one invalid byte counts as one character
      {"''", ""},
      {R"('\"')", bad},
      {"'ab'", bad},
      {"'\n'", bad},
      {"'''", bad},
      {"'a", bad},
      {"'a' ", bad},
  });
}

struct NumberCase {
  std::string in;
  std::optional<int64_t> want;
};

// White space is trimmed before the sign is taken, so the space in "- 5" reaches the digit loop
// and is refused there. Underscores are turned off for decimal fields, which is why 1_000 fails
// here but passes in parsePrefixed.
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

// The limits come from the `bits` argument alone, since the result type is int64_t either way.
// Without it, the last two rows would parse.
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

// A lone 0 is too short for the prefix check and is read as decimal, while 00 and 09 are taken as
// octal, where 9 is no digit. A prefix needs a digit after it, so 0x and 0x_ both fail at the
// final check.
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
