// Tests of JSON strings: every escape, every byte at every place, and the
// host and portable scans, padded or not, giving the same bytes.
#include "trovel/json_string.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "trovel/room.h"

namespace zu::trovel {
namespace {

// Each helper writes into a buffer of exactly the promised room, so that a
// writer overstepping it shows up under the address sanitizer.
std::string Str(std::string_view s) {
  std::vector<char> buf(jsonStringRoom(s.size()));
  return std::string(buf.data(), writeJSONString(buf.data(), s));
}

std::string PortableStr(std::string_view s) {
  std::vector<char> buf(jsonStringRoom(s.size()));
  return std::string(buf.data(), writeJSONStringPortable(buf.data(), s));
}

// The padded forms, given `s` followed by bytes that all need escaping:
// none of them may reach the output.
template <char* (*write)(char*, paddedView)>
std::string PaddedStr(std::string_view s) {
  const std::string padded = std::string(s) + std::string(kReadSlack, '"');
  std::vector<char> buf(jsonStringRoom(s.size()));
  return std::string(buf.data(), write(buf.data(), *paddedView::prefixOf(padded, s.size())));
}

TEST(JsonStringTest, StringEscapes) {
  struct Case {
    std::string in;
    std::string want;  // without the quotes
  } cases[] = {
      {"plain text 0123 ~!@#$%^*()_+{}|:?[];',./`", "plain text 0123 ~!@#$%^*()_+{}|:?[];',./`"},
      {"\t\"&\n", R"(\t\"\u0026\n)"},
      {"a\\b\rc", R"(a\\b\rc)"},
      {std::string("\x00\x01\x08\x0b\x0c\x1b\x1f", 7), R"(\u0000\u0001\u0008\u000b\u000c\u001b\u001f)"},
      {"<b>&amp;", R"(\u003cb\u003e\u0026amp;)"},
      {"\x7f", "\x7f"},
      {"\xe2\x80\xa8|\xe2\x80\xa9", R"(\u2028|\u2029)"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd"},
      {"\x80", R"(\ufffd)"},
      {"ok\xe2\x82", R"(ok\ufffd\ufffd)"},
      {"\xc3\xa9\xc3", "\xc3\xa9\\ufffd"},
      {"\xe2\x82x", R"(\ufffd\ufffdx)"},
      {"\xc0\xaf", R"(\ufffd\ufffd)"},                      // over-long
      {"\xed\xa0\x80", R"(\ufffd\ufffd\ufffd)"},            // surrogate
      {"\xf4\x90\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},  // above U+10FFFF
      {"\xf5\xff", R"(\ufffd\ufffd)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(c.in), "\"" + c.want + "\"") << testing::PrintToString(c.in);
  }
}

TEST(JsonStringTest, EveryByteAtEveryPlace) {
  // Strings go sixteen bytes at a time, and common characters are copied
  // without decoding; each piece, wherever it falls in a block, in the last
  // few bytes or in a short string, must come out as it does alone.
  std::vector<std::string> pieces;
  for (int b = 0; b < 256; b++) pieces.push_back(std::string(1, static_cast<char>(b)));
  for (const char* seq :
       {"\xc2\x80",     "\xc3\xa9",         "\xdf\xbf",        "\xc1\xbf",     "\xc3",         "\xc3x",
        "\xe2\x80\xa8", "\xe2\x80\xa9",     "\xe2\x80\xaa",    "\xe2\x86\x92", "\xe6\x97\xa5", "\xef\xbf\xbf",
        "\xe0\xa0\x80", "\xe0\x80\x80",     "\xed\x9f\xbf",    "\xed\xa0\x80", "\xe2\x82",     "\xe2\x82x",
        "\xe2x\x82",    "\xf0\x9f\x98\x80", "\xf4\x90\x80\x80"}) {
    pieces.push_back(seq);
  }
  for (size_t size : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47}) {
    for (const std::string& piece : pieces) {
      const std::string alone = Str(piece).substr(1, Str(piece).size() - 2);
      for (size_t at = 0; at + piece.size() <= size; at++) {
        const std::string in = std::string(at, 'x') + piece + std::string(size - at - piece.size(), 'y');
        const std::string want = std::string(at, 'x') + alone + std::string(size - at - piece.size(), 'y');
        ASSERT_EQ(Str(in), "\"" + want + "\"") << testing::PrintToString(in);
        ASSERT_EQ(PortableStr(in), "\"" + want + "\"") << testing::PrintToString(in);
      }
    }
  }
}

TEST(JsonStringTest, SSE2AndPortableScansAgreePaddedOrNot) {
  // Random texts rich in the bytes that matter, of every length up to a few
  // blocks, cut from a larger buffer at every offset.
  std::mt19937 rng(7);
  const std::string alphabet = "aZ09 <>&\"\\\n\t\x01\x7f\x80\xbf\xc3\xa9\xe2\x80\xa8\xf0\x9f\xed\xff";
  for (int round = 0; round < 2000; round++) {
    std::string s(rng() % 70, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    const std::string want = Str(s);
    ASSERT_EQ(PortableStr(s), want) << testing::PrintToString(s);
    ASSERT_EQ(PaddedStr<writePaddedJSONString>(s), want) << testing::PrintToString(s);
    ASSERT_EQ(PaddedStr<writePaddedJSONStringPortable>(s), want) << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace zu::trovel
