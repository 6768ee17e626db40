// Tests of the JSON pieces of event lines: the escapes of strings with both
// scans, number forms and the time format.
#include "trovel/event.h"

#include "trovel/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
template <char* (*write)(char*, std::string_view)>
std::string PaddedStr(std::string_view s) {
  const std::string padded = std::string(s) + std::string(kReadSlack, '"');
  std::vector<char> buf(jsonStringRoom(s.size()));
  return std::string(buf.data(), write(buf.data(), std::string_view(padded).substr(0, s.size())));
}

std::string Num(double v) {
  std::vector<char> buf(32);
  return std::string(buf.data(), writeJSONNumber(buf.data(), v));
}

TEST(EventTest, StringEscapes) {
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

TEST(EventTest, EveryByteAtEveryPlace) {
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

TEST(EventTest, SSE2AndPortableScansAgreePaddedOrNot) {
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

TEST(EventTest, NumberForms) {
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

TEST(EventTest, TimeInRFC3339) {
  struct Case {
    base::LocalTime t;
    const char* want;
  } cases[] = {
      {{2021, 3, 5, 14, 30, 7, 500000000, 3600}, "2021-03-05T14:30:07.5+01:00"},
      {{2021, 3, 5, 13, 30, 7, 0, 0}, "2021-03-05T13:30:07Z"},
      {{1999, 12, 31, 23, 59, 59, 1, -5 * 3600}, "1999-12-31T23:59:59.000000001-05:00"},
      {{2024, 1, 2, 3, 4, 5, 123456789, 5 * 3600 + 1800}, "2024-01-02T03:04:05.123456789+05:30"},
      {{2024, 1, 2, 3, 4, 5, 120000000, -(3 * 3600 + 1800)}, "2024-01-02T03:04:05.12-03:30"},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(35);
    EXPECT_EQ(std::string(buf.data(), writeRFC3339(buf.data(), c.t)), c.want);
  }
}

// Every count of trailing zeros, every digit in every place, and a spread
// of other values: the fraction is the nine digits without their zeros.
TEST(EventTest, FractionOfEveryShape) {
  std::vector<int> values;
  for (int p = 1; p <= 100000000; p *= 10) {
    for (int d = 1; d <= 9; d++) values.push_back(d * p);
  }
  for (int i = 0; i < 100000; i++) values.push_back(static_cast<int>((i * 2654435761u) % 999999999u) + 1);
  values.push_back(999999999);
  values.push_back(100000001);
  for (int ns : values) {
    char want[16];
    std::snprintf(want, sizeof want, ".%09d", ns);
    std::string_view w(want);
    while (w.back() == '0') w.remove_suffix(1);
    const base::LocalTime t{2024, 1, 2, 3, 4, 5, ns, 0};
    char buf[40];
    const std::string got(buf, writeRFC3339(buf, t));
    ASSERT_EQ(got, "2024-01-02T03:04:05" + std::string(w) + "Z") << ns;
  }
}

}  // namespace
}  // namespace zu::trovel
