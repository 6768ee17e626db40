// Tests for quoted-literal decoding: every escape form, the three quote
// styles, and the ways a text can fail to be one.
#include "kestrel/quoted_literal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zu::kestrel {
namespace {

using namespace std::string_literals;

struct UnquoteCase {
  std::string in;
  std::optional<std::string> want;  // nothing: not a valid literal
};

const std::optional<std::string> bad;

void checkUnquote(const std::vector<UnquoteCase>& cases) {
  for (const UnquoteCase& c : cases) {
    std::optional<std::string> got = unquote(c.in);
    EXPECT_EQ(got, c.want) << "input: " << c.in;
  }
}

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

}  // namespace
}  // namespace zu::kestrel
