// The terminal's text policy: titles, cursor moves, erases, C1 controls,
// carriage returns and bidirectional overrides made harmless, colours kept
// only when asked for and always reset, and lines cut to a width.
#include "report/terminal_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/utf8.h"

namespace zu::report {
namespace {

using namespace std::string_literals;

TEST(TerminalText, HostileSequencesAndCharacters) {
  const struct {
    std::string in, plain, coloured;  // coloured: "" for the same as plain
  } cases[] = {
      // A title, with BEL and with ST; a hyperlink.
      {"a\x1b]0;title\x07z", "az", ""},
      {"a\x1b]2;title\x1b\\z", "az", ""},
      {"\x1b]8;;http://x.test/\x1b\\link\x1b]8;;\x1b\\", "link", ""},
      // The line above erased, the screen cleared, the cursor moved, a
      // private mode and a cut CSI.
      {"fail\n\x1b[1A\x1b[2Kok\x1b[2J\x1b[H\x1b[?25l\x1b[12", "fail\nok", ""},
      // DCS, SOS, PM, APC and the short escapes.
      {"\x1bP1$r\x1b\\d\x1bXsos\x1b\\e\x1b^pm\x1b\\f\x1b_apc\x1b\\g\x1b(B\x1b"
       "7h\x1b"
       "c",
       "defgh", ""},
      // C1 controls in UTF-8: CSI, OSC ended by ST, NEL alone; and as raw
      // 8-bit bytes, which are not UTF-8.
      {"a\xc2\x9b"
       "2Jb\xc2\x9d"
       "0;t\xc2\x9c"
       "c\xc2\x85"
       "d",
       "abcd", ""},
      {"a\x9b"
       "2Jb\x9d",
       "a\\x9b2Jb\\x9d", ""},
      // NUL, BEL, backspace, DEL and a lone ESC shown; a CR inside a line
      // shown, before a line feed kept; a line feed and a tab kept.
      {"\0\a\b\x7f\x1b"s, "\\x00\\x07\\x08\\x7f\\x1b", ""},
      {"50%\r100%\r\n\tdone\r", "50%\\r100%\r\n\tdone\\r", ""},
      // Bidirectional overrides and isolates, shown; other characters kept.
      {"user\xe2\x80\xae"
       "txt.exe\xe2\x81\xa6x\xe2\x81\xa9 caf\xc3\xa9 \xe2\x80\x8b",
       "user\\u202etxt.exe\\u2066x\\u2069 caf\xc3\xa9 \xe2\x80\x8b", ""},
      // Bytes that are not UTF-8: a stray continuation, a cut sequence, an
      // over-long form, a surrogate.
      {"\x80\xc3(\xc0\xaf\xed\xa0\x80", "\\x80\\xc3(\\xc0\\xaf\\xed\\xa0\\x80", ""},
      // Colour: kept only when asked for, written afresh, reset at the end.
      {"\x1b[31mred\x1b[0m plain", "red plain", "\x1b[0;31mred\x1b[0m plain"},
      {"\x1b[1;4;38;5;196mx\x1b[48;2;0;0;250my", "xy", "\x1b[0;1;4;91mx\x1b[0;1;4;91;104my\x1b[0m"},
      // A style with no text after it writes nothing; an SGR with private
      // or unknown parameters is removed.
      {"\x1b[31m\x1b[0mx\x1b[1m", "x", ""},
      {"\x1b[?1mx\x1b[1 my\x1b[5;7mz", "xyz", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalSafe(c.in, {}), c.plain) << c.in;
    EXPECT_EQ(TerminalSafe(c.in, {.color = true}), c.coloured.empty() ? c.plain : c.coloured) << c.in;
  }
}

TEST(TerminalText, NamesAreOneLine) {
  EXPECT_EQ(TerminalName("Test\x1b]0;pwned\x07/a\nFAIL\tb\x1b[2J\x1b[31mc"),
            "Test/a\\nFAIL\\tb"
            "c");
  EXPECT_EQ(TerminalName("x\r\n"), "x\\r\\n");
}

// Whatever the bytes, the text holds valid UTF-8 and no control but tab,
// line feed, a CR before a line feed and the SGR sequences written here,
// and ends in the default style.
TEST(TerminalText, AnyBytesGiveSafeText) {
  std::mt19937 rng(29);
  const std::string alphabet =
      "\x1b[];m0123456789PX^_\\\a\r\n\tab\xff\x80\x9b\xc2\xe2\x80\xae\x81\xa6\xc3\xa9"s + "\0"s;
  for (int round = 0; round < 3000; round++) {
    std::string in;
    const size_t n = rng() % 64;
    for (size_t i = 0; i < n; i++) in.push_back(alphabet[rng() % alphabet.size()]);
    for (bool color : {false, true}) {
      const std::string out = TerminalSafe(in, {.color = color});
      bool styled = false;
      for (size_t i = 0; i < out.size();) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b) {
          ASSERT_TRUE(color) << in;
          const size_t end = out.find('m', i);
          ASSERT_NE(end, std::string::npos) << out;
          const std::string seq = out.substr(i + 2, end - i - 2);
          ASSERT_TRUE(out.compare(i, 4, "\x1b[0m") == 0 || out.compare(i, 4, "\x1b[0;") == 0) << out;
          ASSERT_EQ(seq.find_first_not_of("0123456789;"), std::string::npos) << out;
          styled = seq != "0";
          i = end + 1;
          continue;
        }
        if (c == '\r') {
          ASSERT_TRUE(i + 1 < out.size() && out[i + 1] == '\n') << in;
        }
        ASSERT_TRUE(c >= 0x20 || c == '\t' || c == '\n' || c == '\r') << in;
        ASSERT_NE(c, 0x7f);
        const base::Rune r = base::DecodeRune(std::string_view(out).substr(i));
        ASSERT_FALSE(r.r == base::kRuneError && r.size == 1) << in;
        ASSERT_FALSE(r.r >= 0x80 && r.r <= 0x9f) << in;
        ASSERT_FALSE((r.r >= 0x202a && r.r <= 0x202e) || (r.r >= 0x2066 && r.r <= 0x2069)) << in;
        i += r.size;
      }
      EXPECT_FALSE(styled) << out;
    }
  }
}

TEST(TerminalText, ColumnsAndFitting) {
  EXPECT_EQ(TerminalColumns("abc"), 3u);
  EXPECT_EQ(TerminalColumns("\x1b[0;31mab\x1b[0m"), 2u);
  EXPECT_EQ(TerminalColumns("caf\xc3\xa9"), 4u);
  EXPECT_EQ(TerminalColumns("\xe6\xbc\xa2\xe5\xad\x97"), 4u);  // two wide characters
  EXPECT_EQ(TerminalColumns("\xf0\x9f\x98\x80"), 2u);          // an emoji
  const struct {
    std::string in;
    size_t columns;
    std::string out;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abc..."},
      {"abcdefg", 2, ".."},
      {"\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2", 5, "\xe6\xbc\xa2..."},
      {"ab\x1b[0;31mcdefgh\x1b[0m", 6, "ab\x1b[0;31mc\x1b[0m..."},
      {"abcd\x1b[0;31m\x1b[0mefgh", 7, "abcd\x1b[0;31m\x1b[0m..."},
  };
  for (const auto& c : cases) {
    std::string s = c.in;
    FitTerminalColumns(s, c.columns);
    EXPECT_EQ(s, c.out) << c.in << " in " << c.columns;
    EXPECT_LE(TerminalColumns(s), c.columns);
  }
}

}  // namespace
}  // namespace zu::report
