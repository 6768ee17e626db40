// UTF-8 decoding and the few Unicode properties the tools ask about:
// lower-case letters, white space and printable characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

inline constexpr char32_t kRuneError = 0xFFFD;

// One decoded character: the code point and the bytes it took. A byte that
// starts no valid sequence (stray continuation, truncated or over-long form,
// surrogate, above U+10FFFF, 0xF5 and up) decodes as kRuneError of size 1;
// so does an empty input, with size 0.
struct Rune {
  char32_t r;
  size_t size;
};
Rune DecodeRune(std::string_view s);

// Appends the UTF-8 form of `r` (surrogates and values past U+10FFFF become
// U+FFFD). Returns the number of bytes appended.
size_t AppendRune(std::string& out, char32_t r);

bool IsLower(char32_t r);      // general category Ll
bool IsSpace(char32_t r);      // Unicode white space
bool IsPrint(char32_t r);      // letters, marks, numbers, punctuation, symbols and U+0020

// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

}  // namespace base
