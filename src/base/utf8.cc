// UTF-8 decoding and encoding with the strict validity rules, the table
// lookups behind the character classes, and white-space trimming.
#include "base/utf8.h"

#include "base/unicode_tables.h"

namespace zu::base {
namespace {

constexpr bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

namespace utf8_internal {

Rune DecodeMultiByte(std::string_view s) {
  constexpr Rune bad{kRuneError, 1};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  const unsigned char c0 = p[0];
  // The allowed range of the second byte depends on the lead byte: it
  // excludes over-long forms (E0, F0), surrogates (ED) and values past
  // U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  size_t size;
  if (c0 < 0xC2) {
    return bad;  // continuation byte, or the over-long leads C0 and C1
  } else if (c0 < 0xE0) {
    size = 2;
  } else if (c0 < 0xF0) {
    size = 3;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 < 0xF5) {
    size = 4;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  if (n < 2 || p[1] < lo || p[1] > hi) return bad;
  if (size == 2) return {(char32_t(c0 & 0x1F) << 6) | (p[1] & 0x3F), 2};
  if (n < 3 || !isContinuation(p[2])) return bad;
  if (size == 3) {
    return {(char32_t(c0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F), 3};
  }
  if (n < 4 || !isContinuation(p[3])) return bad;
  return {(char32_t(c0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F),
          4};
}

bool IsLowerTable(char32_t r) { return unicode::InTable(unicode::kLower, r); }
bool IsPrintTable(char32_t r) { return unicode::InTable(unicode::kPrint, r); }

}  // namespace utf8_internal

namespace unicode {

namespace {
template <typename R>
bool inRanges(const R* ranges, size_t n, char32_t r) {
  size_t lo = 0, hi = n;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (r < ranges[mid].lo) {
      hi = mid;
    } else if (r > ranges[mid].hi) {
      lo = mid + 1;
    } else {
      return true;
    }
  }
  return false;
}
}  // namespace

bool InTable(const RangeTable& t, char32_t r) {
  if (r < 0x10000) return inRanges(t.bmp, t.bmpSize, r);
  return inRanges(t.astral, t.astralSize, r);
}

}  // namespace unicode

Rune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const size_t end = s.size();
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) {
    return {static_cast<char32_t>(s[end - 1]), 1};
  }
  // Step back over at most three continuation bytes to a possible lead byte;
  // the character counts only if it ends exactly at the end of `s`.
  size_t start = end - 1;
  const size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start]))) {
    --start;
  }
  Rune r = DecodeRune(s.substr(start));
  if (start + r.size != end) return {kRuneError, 1};
  return r;
}

size_t AppendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
    return 1;
  }
  if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    return 2;
  }
  if (r > kMaxRune || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    return 3;
  }
  out.push_back(static_cast<char>(0xF0 | (r >> 18)));
  out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  return 4;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!IsSpace(r.r)) break;
    s.remove_prefix(r.size);
  }
  while (!s.empty()) {
    Rune r = DecodeLastRune(s);
    if (!IsSpace(r.r)) break;
    s.remove_suffix(r.size);
  }
  return s;
}

}  // namespace zu::base
