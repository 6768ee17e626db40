// What every fuzz target leans on: a check that stops the run where an
// invariant fails, a sink that keeps what a writer is given, and the
// repeated piece that makes large inputs of small ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zu/base/io.h"

namespace zu::fuzzing {

// Aborts, so that libFuzzer keeps the input, when an invariant fails;
// says which, when told.
inline void check(bool ok, std::string_view why = {}) {
  if (ok) return;
  if (!why.empty()) std::fprintf(stderr, "check failed: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

// Every byte written, in order.
class stringSink final : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    data.append(b);
    return {b.size(), base::Error()};
  }
  std::string data;
};

// Unicode white space, as UTF-8: ASCII white space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
inline size_t UnicodeSpaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = s[0];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto is = [&](std::string_view seq) { return s.starts_with(seq); };
  if (is("\xc2\x85") || is("\xc2\xa0")) return 2;
  if (is("\xe1\x9a\x80") || is("\xe2\x80\xa8") || is("\xe2\x80\xa9") || is("\xe2\x80\xaf") || is("\xe2\x81\x9f") ||
      is("\xe3\x80\x80"))
    return 3;
  if (s.size() >= 3 && is("\xe2\x80") && static_cast<unsigned char>(s[2]) >= 0x80 &&
      static_cast<unsigned char>(s[2]) <= 0x8a)
    return 3;
  return 0;
}

inline size_t UnicodeSpaceAtBack(std::string_view s) {
  for (size_t n : {1, 2, 3}) {
    if (s.size() >= n && UnicodeSpaceAtFront(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

// `s` without the Unicode white space at either end.
inline std::string_view TrimUnicodeSpace(std::string_view s) {
  while (size_t n = UnicodeSpaceAtFront(s)) s.remove_prefix(n);
  while (size_t n = UnicodeSpaceAtBack(s)) s.remove_suffix(n);
  return s;
}

// FNV-1a of `s`.
inline uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// `text` with a piece of it repeated in place, as four bytes `d` describe:
// the piece at d[0] | d[1] << 8 (at most the text's end), as long as d[2]
// plus one, repeated (1 + d[3]'s low four bits) << its high four bits times,
// to at most `max` bytes in all. A text that would grow to n bytes grows
// for one input in 1 + n / 64 KiB, by the hash of the whole input `whole`,
// and stands as it is otherwise: a grown input costs about its size, so the
// time per input stays that of a small one on average, and mutants of a
// grown input mostly do not grow. The result lives in `storage` or `text`.
inline std::string_view Grow(std::string_view text, const uint8_t* d, std::string_view whole, size_t max,
                             std::string& storage) {
  const size_t at = std::min<size_t>(d[0] | size_t{d[1]} << 8, text.size());
  const size_t piece = std::min<size_t>(size_t{d[2]} + 1, text.size() - at);
  if (piece == 0) return text;
  size_t times = size_t{1u + (d[3] & 15u)} << (d[3] >> 4);
  times = std::min(times, (max - std::min(max, text.size())) / piece);
  const size_t grown = text.size() + piece * times;
  if (Hash(whole) % (1 + grown / (64 << 10)) != 0) return text;
  storage.clear();
  storage.reserve(grown);
  storage.append(text.substr(0, at));
  for (size_t i = 0; i < times; i++) storage.append(text.substr(at, piece));
  storage.append(text.substr(at));
  return storage;
}

}  // namespace zu::fuzzing
