// Header-field numbers. They are read from untrusted bytes of a file, and
// every malformed or out-of-range field is reported as "no value".
#include "kestrel/header_integer.h"

#include "base/utf8.h"
#include "kestrel/hex_digit.h"

namespace zu::kestrel {
namespace {

// Parses a run of digits in `base` with the underscore rule; `afterPrefix`
// tells whether a base prefix came just before. Returns the magnitude, or
// nothing when the digits are malformed or exceed `limit`.
std::optional<uint64_t> parseDigits(std::string_view s, unsigned base, bool afterPrefix, bool underscores,
                                    uint64_t limit) {
  enum { start, prefix, digit, underscore } prev = afterPrefix ? prefix : start;
  uint64_t v = 0;
  for (char c : s) {
    if (c == '_' && underscores) {
      if (prev != digit && prev != prefix) return std::nullopt;
      prev = underscore;
      continue;
    }
    int d = hexValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    if (v > (limit - static_cast<unsigned>(d)) / base) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    prev = digit;
  }
  if (prev != digit) return std::nullopt;
  return v;
}

// Splits off an optional sign; returns true for a minus.
bool takeSign(std::string_view& s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    bool neg = s[0] == '-';
    s.remove_prefix(1);
    return neg;
  }
  return false;
}

std::optional<int64_t> applySign(std::optional<uint64_t> mag, bool neg) {
  if (!mag) return std::nullopt;
  if (neg) return static_cast<int64_t>(0 - *mag);  // *mag <= 2^63
  return static_cast<int64_t>(*mag);
}

}  // namespace

std::optional<int64_t> parseDecimal(std::string_view field, int bits) {
  std::string_view s = base::TrimSpace(field);
  bool neg = takeSign(s);
  uint64_t max = bits == 32 ? INT32_MAX : INT64_MAX;
  return applySign(parseDigits(s, 10, false, false, max + (neg ? 1 : 0)), neg);
}

std::optional<int64_t> parsePrefixed(std::string_view field) {
  std::string_view s = base::TrimSpace(field);
  bool neg = takeSign(s);
  unsigned base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        prefixed = true;
        break;
      case 'o':
      case 'O':
        base = 8;
        prefixed = true;
        break;
      case 'b':
      case 'B':
        base = 2;
        prefixed = true;
        break;
      default: base = 8; break;  // the leading 0 stays, as a digit
    }
    if (prefixed) s.remove_prefix(2);
  }
  uint64_t max = uint64_t{INT64_MAX} + (neg ? 1 : 0);
  return applySign(parseDigits(s, base, prefixed, true, max), neg);
}

}  // namespace zu::kestrel
