// The character policy of the XML: escapes, terminal sequences dropped,
// characters XML cannot hold made visible, and well-formed text from any
// bytes.
#include "report/xml_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"

namespace zu::report {
namespace {

TEST(AppendXml, Policy) {
  using namespace std::string_literals;
  const struct {
    std::string in, text, attr;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"t\tl\nc\r", "t\tl\nc&#13;", "t&#9;l&#10;c&#13;"},
      // Colour, cursor movement and window titles go.
      {"\x1b[1;31mred\x1b[0m \x1b[2K\x1b[10;5H.", "red .", "red ."},
      {"\x1b]0;title\x07x\x1b]8;;http://e\x1b\\link\x1b]8;;\x1b\\", "xlink", "xlink"},
      // An unterminated title ends at the line's end; a cut CSI goes too.
      {"\x1b]0;title\nnext\x1b[12", "\nnext", "&#10;next"},
      // Other escapes and controls are visible.
      {"\x1b(B\x01\x7f"s + "\0"s, "\\x1b(B\\x01\x7f\\x00", "\\x1b(B\\x01\x7f\\x00"},
      {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "\\ufffe\\uffff\xef\xbf\xbd", "\\ufffe\\uffff\xef\xbf\xbd"},
      // Bytes that are not UTF-8, one by one; valid characters stay.
      {"caf\xc3\xa9 \xff\xc3 \xe6\x97", "caf\xc3\xa9 \\xff\\xc3 \\xe6\\x97", "caf\xc3\xa9 \\xff\\xc3 \\xe6\\x97"},
      {"back\\slash", "back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    std::string text, attr;
    AppendXml(text, c.in, false);
    AppendXml(attr, c.in, true);
    EXPECT_EQ(text, c.text) << c.in;
    EXPECT_EQ(attr, c.attr) << c.in;
  }
}

// Runs of plain bytes are found a word at a time: any byte, at any place
// of a word, is handled as it is alone.
TEST(AppendXml, EachByteAtEachPlaceOfAWord) {
  for (int b = 0; b < 256; b++) {
    const std::string one(1, static_cast<char>(b));
    for (const bool attribute : {false, true}) {
      std::string alone;
      AppendXml(alone, one, attribute);
      for (size_t at = 0; at < 17; at++) {
        const std::string before(at, 'p'), after(23 - at, 's');
        std::string got;
        AppendXml(got, before + one + after, attribute);
        EXPECT_EQ(got, before + alone + after) << b << " at " << at << (attribute ? " in an attribute" : "");
      }
    }
  }
}

// Whether `s` is UTF-8 of characters XML 1.0 allows, with no markup
// character left bare.
bool wellFormedText(std::string_view s) {
  while (!s.empty()) {
    const base::Rune r = base::DecodeRune(s);
    if (r.r == base::kRuneError && r.size == 1) return false;
    const char32_t c = r.r;
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (!allowed || c == '<' || c == '"' || c == 0xD) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

TEST(AppendXml, AnyBytesGiveWellFormedText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; round++) {
    std::string in(rng() % 40, '\0');
    for (char& c : in) {
      // Bytes weighted toward the troublesome ones.
      const unsigned pick = rng() % 4;
      c = static_cast<char>(pick == 0 ? rng() % 0x20 : pick == 1 ? 0x80 + rng() % 0x80 : pick == 2 ? 0x1b : rng());
    }
    for (bool attribute : {false, true}) {
      std::string out;
      AppendXml(out, in, attribute);
      ASSERT_TRUE(wellFormedText(out)) << testing::PrintToString(in);
    }
  }
}

}  // namespace
}  // namespace zu::report
