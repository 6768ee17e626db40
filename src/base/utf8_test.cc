// Tests for UTF-8 decoding and encoding, the character classes and
// white-space trimming.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/unicode_tables.h"

namespace zu::base {

// Checks decoding, encoding, classification and trimming mostly through tables of inputs with
// their expected results, each test looping over its own local cases and sharing no state with the
// others. Two tests go further: one sends each code point through AppendRune and back through both
// decoders, the other walks the range tables themselves, since a lookup by bisection gives wrong
// answers without failing when they are out of order. GoogleTest finds this printer by
// argument-dependent lookup, so it must stay in Rune's namespace; with it a failed comparison
// shows the code point in hex and the size in decimal.
void PrintTo(const Rune& r, std::ostream* os) {
  *os << "{U+" << std::hex << static_cast<uint32_t>(r.r) << ", " << std::dec << r.size << "}";
}

namespace {

using namespace std::string_literals;

// Size 1 sets a decoding error apart from a real U+FFFD in the input, which has the same code
// point but size 3.
constexpr Rune kBad{kRuneError, 1};

TEST(Utf8Test, DecodeRune) {
  struct Case {
    // A std::string carries its own length, so a case can hold a NUL byte, given with the s
    // suffix.
    std::string in;
    Rune want;
  };
  // The valid cases sit on the edges of each length and of the second byte's range: ED 9F BF is
  // U+D7FF, the last before the surrogates, while ED A0 80 would be U+D800 and is refused.
  const Case cases[] = {
      {"", {kRuneError, 0}},
      {"ab", {'a', 1}},
      {"\0x"s, {0, 1}},
      {"\x7f", {0x7F, 1}},
      {"\xc2\x80", {0x80, 2}},
      {"\xdf\xbf", {0x7FF, 2}},
      {"\xe0\xa0\x80", {0x800, 3}},
      {"\xed\x9f\xbf", {0xD7FF, 3}},
      {"\xee\x80\x80", {0xE000, 3}},
      {"\xef\xbf\xbd", {0xFFFD, 3}},
      {"\xef\xbf\xbf", {0xFFFF, 3}},
      {"\xf0\x90\x80\x80", {0x10000, 4}},
      {"\xf4\x8f\xbf\xbf", {0x10FFFF, 4}},
      {"\xf0\x9f\x98\x80\x80", {0x1F600, 4}},
      // Stray continuation bytes, over-long forms, surrogates, too large.
      {"\x80", kBad},
      {"\xbf\x80", kBad},
      {"\xc0\x80", kBad},
      {"\xc1\xbf", kBad},
      {"\xe0\x9f\xbf", kBad},
      {"\xf0\x8f\xbf\xbf", kBad},
      {"\xed\xa0\x80", kBad},
      {"\xed\xbf\xbf", kBad},
      {"\xf4\x90\x80\x80", kBad},
      {"\xf5\x80\x80\x80", kBad},
      {"\xf8\x88\x80\x80\x80", kBad},
      {"\xff", kBad},
      // Truncated sequences, at the end or before a non-continuation byte.
      {"\xc2", kBad},
      {"\xe2\x82", kBad},
      {"\xf0\x9f\x98", kBad},
      {"\xc2"
       "a",
       kBad},
      {"\xe2\x82"
       "a",
       kBad},
      {"\xf0\x9f\x98"
       "a",
       kBad},
      {"\xe2\xc2\x80", kBad},
  };
  for (const Case& c : cases) {
    // An exact-size heap copy, so that a read past the view's end is caught
    // by the address sanitizer.
    std::unique_ptr<char[]> copy(new char[c.in.size()]);
    std::copy(c.in.begin(), c.in.end(), copy.get());
    // The copy has no terminator, so the view needs its explicit length.
    EXPECT_EQ(DecodeRune({copy.get(), c.in.size()}), c.want) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Test, EveryCodePointRoundTrips) {
  std::string s;
  // Runs one past kMaxRune so that 0x110000 takes the replacement path too.
  for (char32_t r = 0; r <= kMaxRune + 1; ++r) {
    // The leading x shows that AppendRune keeps what is there, and gives DecodeLastRune a
    // character it must not step into.
    s.assign("x");
    size_t n = AppendRune(s, r);
    ASSERT_EQ(n + 1, s.size());
    const bool valid = r <= kMaxRune && (r < 0xD800 || r > 0xDFFF);
    const char32_t want = valid ? r : kRuneError;
    ASSERT_EQ(DecodeRune(std::string_view(s).substr(1)), (Rune{want, n})) << std::hex << static_cast<uint32_t>(r);
    ASSERT_EQ(DecodeLastRune(s), (Rune{want, n})) << std::hex << static_cast<uint32_t>(r);
    // The length follows from want, not r: 0x110000 is written as U+FFFD and so takes 3 bytes, not
    // 4.
    ASSERT_EQ(n, want < 0x80 ? 1u : want < 0x800 ? 2u : want < 0x10000 ? 3u : 4u);
  }
  s.clear();
  EXPECT_EQ(AppendRune(s, 0xFFFFFFFF), 3u);
  EXPECT_EQ(s, "\xef\xbf\xbd");
}

TEST(Utf8Test, DecodeLastRune) {
  struct Case {
    std::string in;
    Rune want;
  };
  // For F0 9F 98 80 80 the step back stops after three bytes, at 9F; that decodes with size 1 and
  // ends short of the input's end, so the result is kBad. In C3 A9 A9 the lead byte is reached,
  // but its character ends one byte early.
  const Case cases[] = {
      {"", {kRuneError, 0}},
      {"ab", {'b', 1}},
      {"a\xc3\xa9", {0xE9, 2}},
      {"\xf0\x9f\x98\x80", {0x1F600, 4}},
      {"a\xa9", kBad},
      {"\xc3\xa9\xa9", kBad},
      {"\x80\x80\x80\x80", kBad},
      {"\xf0\x9f\x98", kBad},
      {"\xf0\x9f\x98\x80\x80", kBad},
      {"\xed\xa0\x80", kBad},
      {"\xc3", kBad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeLastRune(c.in), c.want) << testing::PrintToString(c.in);
  }
}

TEST(Utf8Test, CharacterClasses) {
  struct Case {
    char32_t r;
    bool lower, space, print;
  };
  // Values below 0x80 are answered inline, the rest by the tables for lower and print, so both
  // paths need cases. Neighbours such as 0x1E921 and 0x1E922 pin the edge of a range.
  const Case cases[] = {
      {'a', true, false, true},        {'z', true, false, true},
      {'A', false, false, true},       {'0', false, false, true},
      {'_', false, false, true},       {'~', false, false, true},
      {' ', false, true, true},        {'\t', false, true, false},
      {'\n', false, true, false},      {'\v', false, true, false},
      {'\f', false, true, false},      {'\r', false, true, false},
      {0x00, false, false, false},     {0x1C, false, false, false},
      {0x7F, false, false, false},     {0x85, false, true, false},
      {0xA0, false, true, false},      {0xAA, false, false, true},  // feminine ordinal: a letter, not Ll
      {0xAD, false, false, false},     {0xB5, true, false, true},
      {0xD7, false, false, true},      {0xDF, true, false, true},
      {0xFF, true, false, true},       {0x100, false, false, true},
      {0x101, true, false, true},      {0x2B0, false, false, true},   // modifier letter
      {0x301, false, false, true},                                    // combining mark
      {0x378, false, false, false},                                   // unassigned
      {0x3C9, true, false, true},      {0x1680, false, true, false},  // ogham space mark: visible, but a space
      {0x180E, false, false, false},   {0x2000, false, true, false},
      {0x200A, false, true, false},    {0x200B, false, false, false},
      {0x2028, false, true, false},    {0x2029, false, true, false},
      {0x202F, false, true, false},    {0x205F, false, true, false},
      {0x2170, false, false, true},  // small roman numeral: a number
      {0x3000, false, true, false},    {0xE000, false, false, false},
      {0xFEFF, false, false, false},   {0xFFFD, false, false, true},
      {0x10428, true, false, true},    {0x1D44E, true, false, true},
      {0x1E921, false, false, true},   {0x1E922, true, false, true},
      {0x1F600, false, false, true},   {0x20000, false, false, true},
      {0xE0001, false, false, false},  {0x10FFFF, false, false, false},
      {0x110000, false, false, false},
  };
  for (const Case& c : cases) {
    // The checks below compare bare bools, so the trace is what names the failing code point.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.r));
    EXPECT_EQ(IsLower(c.r), c.lower);
    EXPECT_EQ(IsSpace(c.r), c.space);
    EXPECT_EQ(IsPrint(c.r), c.print);
  }
}

// Bisection relies on each table being sorted and disjoint, split at U+10000.
TEST(Utf8Test, TablesAreSortedRanges) {
  for (const unicode::RangeTable* t : {&unicode::kLower, &unicode::kPrint}) {
    for (size_t i = 0; i < t->bmpSize; ++i) {
      EXPECT_LE(t->bmp[i].lo, t->bmp[i].hi);
      if (i > 0) {
        // Stricter than disjoint: ranges that touch, such as one ending at 0x7A and the next
        // starting at 0x7B, must be merged. The uint16_t operand is promoted to int, so 0xFFFF + 1
        // does not wrap.
        EXPECT_LT(t->bmp[i - 1].hi + 1, t->bmp[i].lo);
      }
    }
    for (size_t i = 0; i < t->astralSize; ++i) {
      // InTable looks up smaller values in bmp alone, so a range starting lower here would be
      // partly unreachable.
      EXPECT_GE(t->astral[i].lo, 0x10000u);
      EXPECT_LE(t->astral[i].lo, t->astral[i].hi);
      EXPECT_LE(t->astral[i].hi, kMaxRune);
      if (i > 0) {
        EXPECT_LT(t->astral[i - 1].hi + 1, t->astral[i].lo);
      }
    }
  }
}

TEST(Utf8Test, TrimSpace) {
  struct Case {
    std::string in, want;
  };
  // Trimming goes by decoded characters, not bytes: C2 A0 is removed as U+00A0, but a lone A0
  // decodes as U+FFFD and stops the loop.
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a  b \r\n", "a  b"},
      {"\xe3\x80\x80name\xc2\xa0\xc2\x85", "name"},
      {"\xe2\x80\xa8\xe2\x81\x9f"
       "x"
       "\xe2\x80\x80\xe2\x80\x8a\xe1\x9a\x80",
       "x"},
      {"\xa0x\xc2", "\xa0x\xc2"},                                  // invalid bytes are not space
      {"\xe2\x80\x8bx\xef\xbb\xbf", "\xe2\x80\x8bx\xef\xbb\xbf"},  // zero-width, BOM
      {"\xc2\xa0\xa0", "\xa0"},                                    // stray byte after a no-break space
  };
  for (const Case& c : cases) {
    // The result is a view into c.in, which outlives the comparison.
    EXPECT_EQ(TrimSpace(c.in), c.want) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace zu::base
