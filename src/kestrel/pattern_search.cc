// The search for the build ID in a chunk: a vector filter, or Horspool's
// shifts, and the Knuth-Morris-Pratt scan both fall back on when they stop paying.
#include "kestrel/pattern_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zu::kestrel {

// Searches cheaply first and falls back on a scan of linear cost. Find takes the vector filter or
// the shift table built here; both count their work against the bytes passed and, once over
// budget, hand findLinear the first start not yet ruled out. The failure table stays for later
// searches, so Find changes the object.
patternSearch::patternSearch(std::string_view pat) : pat_(pat) {
  const size_t m = pat.size();
  shift_.fill(m);
  // Later repeats overwrite earlier ones, keeping the smallest shift; the last byte is left out so
  // that no shift is 0. For "abcab", 'a' gets 1 and 'b' 3.
  for (size_t j = 0; j + 1 < m; j++) shift_[static_cast<unsigned char>(pat[j])] = m - 1 - j;
}

size_t patternSearch::Find(std::string_view text) {
  const size_t m = pat_.size();
  const size_t n = text.size();
  // Also keeps n - m below from wrapping.
  if (m > n) return std::string_view::npos;
#ifdef __SSE2__
  // One byte is too short for findWide, whose compare length m - 2 would wrap.
  if (m >= 2) return findWide(text);
#endif
  const char last = pat_[m - 1];
  const size_t head = std::min<size_t>(8, m - 1);
  size_t work = 0;
  for (size_t pos = 0; pos <= n - m;) {
    const char c = text[pos + m - 1];
    if (c == last) {
      size_t k = 0;
      while (k < head && text[pos + k] == pat_[k]) k++;
      work += k + 1;
      if (k == head) {
        if (std::memcmp(text.data() + pos + head, pat_.data() + head, m - 1 - head) == 0) return pos;
        work += m;
      }
    }
    pos += shift_[static_cast<unsigned char>(c)];
    if (++work > 4 * (pos + m)) return findLinear(text, pos);
  }
  return std::string_view::npos;
}

#ifdef __SSE2__
size_t patternSearch::findWide(std::string_view text) {
  const size_t m = pat_.size();
  const size_t n = text.size();
  const char* const t = text.data();
  const __m128i first = _mm_set1_epi8(pat_[0]);
  const __m128i last = _mm_set1_epi8(pat_[m - 1]);
  size_t work = 0;
  size_t i = 0;
  // 16 places at a step: those whose first and last bytes are the
  // pattern's, each then compared whole.
  for (; i + m + 15 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
    // Reads up to t[i + m + 14], hence the loop's bound.
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
    uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    while (mask != 0) {
      // Lowest bit first, so the leftmost place wins.
      const size_t k = size_t(std::countr_zero(mask));
      if (std::memcmp(t + i + k + 1, pat_.data() + 1, m - 2) == 0) return i + k;
      work += m;
      mask &= mask - 1;
    }
    if (work > 4 * (i + 16 + m)) return findLinear(text, i + 16);
  }
  // The last starts, too few for a full step.
  for (; i + m <= n; i++) {
    if (t[i] == pat_[0] && t[i + m - 1] == pat_[m - 1] && std::memcmp(t + i + 1, pat_.data() + 1, m - 2) == 0) return i;
  }
  return std::string_view::npos;
}
#endif

size_t patternSearch::findLinear(std::string_view text, size_t from) {
  const size_t m = pat_.size();
  if (fail_.empty()) {
    fail_.assign(m, 0);
    for (size_t i = 1, q = 0; i < m; i++) {
      while (q > 0 && pat_[i] != pat_[q]) q = fail_[q - 1];
      if (pat_[i] == pat_[q]) q++;
      // The longest proper prefix also ending at i: "ababac" gives 0, 0, 1, 2, 3, 0.
      fail_[i] = q;
    }
  }
  for (size_t i = from, q = 0; i < text.size(); i++) {
    while (q > 0 && text[i] != pat_[q]) q = fail_[q - 1];
    if (text[i] == pat_[q]) q++;
    if (q == m) return i + 1 - m;
  }
  return std::string_view::npos;
}

}  // namespace zu::kestrel
