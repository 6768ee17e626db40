// Horspool's search for the build ID in a chunk, and the Knuth-Morris-Pratt
// scan it falls back on when the shifts stop paying.
#include "kestrel/pattern_search.h"

#include <algorithm>
#include <cstring>

namespace zu::kestrel {

// The constructor fills the shift table, and Find moves a window by it while counting comparisons.
// When the count outruns the bytes passed, findLinear finishes the text from the current position.
// Its failure table is kept for later calls.
patternSearch::patternSearch(std::string_view pat) : pat_(pat) {
  const size_t m = pat.size();
  shift_.fill(m);
  // Leaving out the last byte keeps every shift at least 1; later positions overwrite earlier
  // ones, so "abcab" gives a 1, b 3 and c 2.
  for (size_t j = 0; j + 1 < m; j++) shift_[static_cast<unsigned char>(pat[j])] = m - 1 - j;
}

size_t patternSearch::Find(std::string_view text) {
  const size_t m = pat_.size();
  const size_t n = text.size();
  if (m > n) return std::string_view::npos;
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
        // The last byte has already matched, so only the bytes between the head and it remain.
        if (std::memcmp(text.data() + pos + head, pat_.data() + head, m - 1 - head) == 0) return pos;
        work += m;
      }
    }
    pos += shift_[static_cast<unsigned char>(c)];
    // Starts before pos are ruled out by now, so the linear scan can begin there and still find
    // the leftmost occurrence.
    if (++work > 4 * (pos + m)) return findLinear(text, pos);
  }
  return std::string_view::npos;
}

size_t patternSearch::findLinear(std::string_view text, size_t from) {
  const size_t m = pat_.size();
  if (fail_.empty()) {
    fail_.assign(m, 0);
    for (size_t i = 1, q = 0; i < m; i++) {
      while (q > 0 && pat_[i] != pat_[q]) q = fail_[q - 1];
      if (pat_[i] == pat_[q]) q++;
      fail_[i] = q;
    }
  }
  for (size_t i = from, q = 0; i < text.size(); i++) {
    while (q > 0 && text[i] != pat_[q]) q = fail_[q - 1];
    if (text[i] == pat_[q]) q++;
    // Returning at a full match keeps q below m, so pat_[q] stays in range.
    if (q == m) return i + 1 - m;
  }
  return std::string_view::npos;
}

}  // namespace zu::kestrel
