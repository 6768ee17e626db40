// What the summary and the status line may put on a terminal, whatever the
// events carried: valid UTF-8 without a control byte but line feed and tab
// (and a carriage return that ends a line), escapes only as colour codes
// when colour is on, no C1 control and no bidirectional override.
#pragma once

#include <cstdint>
#include <string_view>

#include "fuzz_support.h"

namespace zu::fuzzing {

// The length of the SGR sequence `ESC [ params m` at the start of `s`
// (params: digits and semicolons), 0 when there is none.
inline size_t SgrLength(std::string_view s) {
  if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); i++) {
    if (s[i] == 'm') return i + 1;
    if ((s[i] < '0' || s[i] > '9') && s[i] != ';') return 0;
  }
  return 0;
}

// The code point of the well-formed UTF-8 sequence at the start of `s`
// (shortest form, no surrogate, at most U+10FFFF) and its length; length 0
// when there is none.
inline uint32_t DecodeStrict(std::string_view s, size_t& len) {
  len = 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n;
  uint32_t cp, min;
  if (c < 0x80) {
    len = 1;
    return c;
  } else if ((c & 0xe0) == 0xc0) {
    n = 2, cp = c & 0x1f, min = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, cp = c & 0x0f, min = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (b(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  len = n;
  return cp;
}

// Checks `s` against the policy; `lines`: it may hold line feeds (the
// summary; the status line is one line), `color`: colour codes.
inline void TerminalPolicy(std::string_view s, bool color, bool lines) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      const size_t sgr = SgrLength(s.substr(i));
      check(color && sgr > 0, "an escape that is no colour code, or colour when it is off");
      i += sgr;
      continue;
    }
    // A line of output that ended with a carriage return and a line feed
    // keeps them both: the pair only ends the line.
    const bool crlf = lines && c == '\r' && i + 1 < s.size() && s[i + 1] == '\n';
    check(c >= 0x20 || c == '\t' || (lines && c == '\n') || crlf, "a control byte on the terminal");
    check(c != 0x7f, "DEL on the terminal");
    size_t len;
    const uint32_t cp = DecodeStrict(s.substr(i), len);
    check(len > 0, "bytes that are not UTF-8 on the terminal");
    check(cp < 0x80 || cp > 0x9f, "a C1 control on the terminal");
    check(!(cp >= 0x202a && cp <= 0x202e) && !(cp >= 0x2066 && cp <= 0x2069),
          "a bidirectional override on the terminal");
    i += len;
  }
}

}  // namespace zu::fuzzing
