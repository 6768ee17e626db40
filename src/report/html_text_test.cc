// Test output as page text: colours and bold as spans that always close,
// every other sequence gone, and the XML policy for the characters between.
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zu::report {
namespace {

std::string html(std::string_view s) {
  std::string out;
  AppendHtmlText(out, s);
  return out;
}

TEST(AppendHtmlText, Styles) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[31mred\x1b[0m plain", "<span class=\"f1\">red</span> plain"},
      {"\x1b[1;32mbold green\x1b[m", "<span class=\"b f2\">bold green</span>"},
      // A change of style closes the span and opens the next; one that ends
      // where the text ends leaves nothing open.
      {"\x1b[1mb\x1b[31mc\x1b[22md\x1b[39me",
       "<span class=\"b\">b</span><span class=\"b f1\">c</span>"
       "<span class=\"f1\">d</span>e"},
      {"\x1b[4;3;2mx\x1b[24;23m", "<span class=\"d i u\">x</span>"},
      {"\x1b[97;104mx\x1b[49m", "<span class=\"f15 g12\">x</span>"},
      // The 256-colour and RGB forms, in ; and : spelling, to the nearest of
      // the sixteen (here the same red twice, so one span).
      {"\x1b[38;5;9ma\x1b[38;5;196mb\x1b[38;2;0;0;250mc\x1b[48:5:2md",
       "<span class=\"f9\">ab</span><span class=\"f12\">c</span>"
       "<span class=\"f12 g2\">d</span>"},
      // Sequences that change nothing write nothing; a style with no text
      // after it opens no span.
      {"\x1b[31m\x1b[0mx\x1b[1m", "x"},
      {"\x1b[1m\x1b[1mab", "<span class=\"b\">ab</span>"},
  };
  for (const auto& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
}

TEST(AppendHtmlText, OtherSequencesGo) {
  using namespace std::string_literals;
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\x1b[2Kb\x1b[1Ac\x1b[10;20Hd\x1b[?25le", "abcde"},
      // A private or intermediate SGR-looking sequence is not a style.
      {"\x1b[?1mx\x1b[1 my", "xy"},
      {"\x1b]0;title\x07t\x1b]8;;http://x.test/\x1b\\link\x1b]8;;\x1b\\", "tlink"},
      {"\x1bP1$r\x1b\\d\x1b_apc\x1b\\e\x1b^pm\x1b\\f", "def"},
      {"\x1b(Bx\x1b"
       "7y\x1b=z\x1b"
       "Mw",
       "xyzw"},
      // Unterminated strings end at the line's end, a cut CSI at the text's.
      {"\x1b]0;title\nnext\x1b[12", "\nnext"},
      // A lone ESC and other controls are shown; the XML escapes hold.
      {"\x1b\x1b[1m!\x1b", "\\x1b<span class=\"b\">!\\x1b</span>"},
      {"\x01\b\x7f"s + "\0"s + "\r", "\\x01\\x08\x7f\\x00&#13;"},
      {"<script>alert('x')</script> & \"q\"", "&lt;script&gt;alert('x')&lt;/script&gt; &amp; &quot;q&quot;"},
      {"\xff\xc3(\xef\xbf\xbe caf\xc3\xa9", "\\xff\\xc3(\\ufffe caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(html(c.in), c.out) << c.in;
}

// Whatever the bytes, the text holds no markup but the spans, and every
// span opened is closed in order.
TEST(AppendHtmlText, AnyBytesGiveBalancedSpans) {
  std::mt19937 rng(21);
  const std::string alphabet = "\x1b[];m0123456789<>&\"'/\x07\\ab\n\xff\xc3\xa9";
  for (int round = 0; round < 2000; round++) {
    std::string in;
    const size_t n = rng() % 64;
    for (size_t i = 0; i < n; i++) in.push_back(alphabet[rng() % alphabet.size()]);
    const std::string out = html(in);
    int depth = 0;
    for (size_t i = 0; i < out.size(); i++) {
      if (out[i] != '<') continue;
      if (out.compare(i, 13, "<span class=\"") == 0) {
        ASSERT_EQ(depth, 0) << out;
        depth++;
      } else {
        ASSERT_EQ(out.compare(i, 7, "</span>"), 0) << out;
        depth--;
      }
    }
    EXPECT_EQ(depth, 0) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zu::report
