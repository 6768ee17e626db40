// The search for a fixed pattern that the hash pass runs over each chunk:
// a vector filter on the pattern's first and last bytes (Horspool's shifts
// without SSE2), with a linear fallback so no input makes it quadratic.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zu::kestrel {

// Finds the leftmost occurrence of a fixed pattern. With SSE2 it tests 16
// places at a step for the pattern's first and last bytes and compares only
// those that have both; without, Horspool's shifts skip most bytes. When a
// search spends more comparisons than a small multiple of the bytes it has
// passed, it finishes with a linear automaton scan, so no input makes it
// quadratic.
class patternSearch {
 public:
  // `pat` is not empty; the search keeps a copy.
  explicit patternSearch(std::string_view pat);

  // The index of the leftmost occurrence in `text`, or npos.
  size_t Find(std::string_view text);

 private:
  // With SSE2: the places whose first and last bytes are the pattern's,
  // found 16 at a step and then compared whole.
  size_t findWide(std::string_view text);
  // Knuth-Morris-Pratt from `from` on; the failure table is built once, on
  // first need.
  size_t findLinear(std::string_view text, size_t from);

  std::string pat_;
  std::array<size_t, 256> shift_;
  std::vector<size_t> fail_;
};

}  // namespace zu::kestrel
