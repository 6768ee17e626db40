// Tests for %q quoting: which characters stay, and the exact form of every
// kind of escape.
#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace zu::base {
namespace {

using namespace std::string_literals;

TEST(QuoteTest, Escapes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text ~!", R"("plain text ~!")"},
      {"a\"b\\c'`", R"("a\"b\\c'`")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0\x01\x1b\x1f\x7f"s, R"("\x00\x01\x1b\x1f\x7f")"},
      // Printable non-ASCII characters, a combining mark and U+FFFD itself.
      {"h\xc3\xa9 \xe4\xb8\x96 \xf0\x9f\x98\x80 e\xcc\x81 \xef\xbf\xbd",
       "\"h\xc3\xa9 \xe4\xb8\x96 \xf0\x9f\x98\x80 e\xcc\x81 \xef\xbf\xbd\""},
      // Unprintable characters: C1 control, no-break space, soft hyphen, line
      // separator, byte-order mark, private use, unassigned.
      {"\xc2\x85\xc2\xa0\xc2\xad\xe2\x80\xa8\xef\xbb\xbf\xee\x80\x80\xcd\xb8",
       R"("\u0085\u00a0\u00ad\u2028\ufeff\ue000\u0378")"},
      // Above U+FFFF: a tag character, private use, the last code point.
      {"\xf3\xa0\x80\x81\xf3\xb0\x80\x80\xf4\x8f\xbf\xbf", R"("\U000e0001\U000f0000\U0010ffff")"},
      // Bytes that begin no valid sequence, one escape each.
      {"\xff\x80", R"("\xff\x80")"},
      {"a\xc3", R"("a\xc3")"},
      {"\xc3(", R"("\xc3(")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xf0\x9f\x98\xc3\xa9", "\"\\xf0\\x9f\\x98\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << c.want;
  }
}

}  // namespace
}  // namespace zu::base
