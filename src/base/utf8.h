// UTF-8 decoding and the few Unicode properties the tools ask about:
// lower-case letters, white space and printable characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zu::base {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

// One decoded character: the code point and the bytes it took. A byte that
// starts no valid sequence (stray continuation, truncated or over-long form,
// surrogate, above U+10FFFF, 0xF5 and up) decodes as kRuneError of size 1;
// so does an empty input, with size 0.
struct Rune {
  char32_t r;
  size_t size;
  bool operator==(const Rune&) const = default;
};

namespace utf8_internal {
Rune DecodeMultiByte(std::string_view s);  // s[0] >= 0x80
bool IsLowerTable(char32_t r);
bool IsPrintTable(char32_t r);
}  // namespace utf8_internal

inline Rune DecodeRune(std::string_view s) {
  if (!s.empty() && static_cast<unsigned char>(s[0]) < 0x80) {
    return {static_cast<char32_t>(s[0]), 1};
  }
  if (s.empty()) return {kRuneError, 0};
  return utf8_internal::DecodeMultiByte(s);
}

// The last character of `s`, by the same rules: a byte that ends no valid
// sequence decodes as kRuneError of size 1; an empty input gives size 0.
Rune DecodeLastRune(std::string_view s);

// Appends the UTF-8 form of `r` (surrogates and values past U+10FFFF become
// U+FFFD). Returns the number of bytes appended.
size_t AppendRune(std::string& out, char32_t r);

// General category Ll.
inline bool IsLower(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z';
  return utf8_internal::IsLowerTable(r);
}

// Unicode white space: \t \n \v \f \r, space, U+0085, U+00A0 and the
// space, line and paragraph separators.
inline bool IsSpace(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  if (r < 0x1680) return r == 0x85 || r == 0xA0;
  return r == 0x1680 || (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
         r == 0x3000;
}

// Letters, marks, numbers, punctuation, symbols and U+0020.
inline bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  return utf8_internal::IsPrintTable(r);
}

// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace zu::base
