// The generated character-class tables (unicode_tables.cc) and their
// lookup: sorted, disjoint code point ranges searched by bisection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::base::unicode {

struct Range16 {
  uint16_t lo, hi;  // inclusive
};
struct Range32 {
  uint32_t lo, hi;  // inclusive
};

// One class: the ranges below U+10000 and those from U+10000 on.
struct RangeTable {
  const Range16* bmp;
  size_t bmpSize;
  const Range32* astral;
  size_t astralSize;
};

extern const RangeTable kLower;  // general category Ll
extern const RangeTable kPrint;  // categories L, M, N, P, S and U+0020

bool InTable(const RangeTable& t, char32_t r);

}  // namespace zu::base::unicode
