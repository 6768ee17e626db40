// What a pass over the file looks for: the build ID, or, while a rewrite from
// one ID to another is finished, either of the two or a byte-wise mix of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/pattern_search.h"

namespace zu::kestrel {

// Finds the leftmost place in a text that holds what it looks for. The work
// is linear in the bytes searched, whatever they hold.
class placeSearch {
 public:
  // The places of `id` (not empty).
  explicit placeSearch(std::string_view id);
  // The places where every byte is that of `a` or that of `b` at its index,
  // as a write of `b` over `a` that stopped part-way leaves them, whole
  // copies of either included. `a` and `b` have one length and share their
  // first byte.
  placeSearch(std::string_view a, std::string_view b);

  // The length of a place.
  size_t size() const { return a_.size(); }
  // The index of the leftmost place in `text`, or npos.
  size_t Find(std::string_view text);
  // Whether `bytes`, size() of them, hold a place.
  bool At(std::string_view bytes) const;

 private:
  // Whether the bytes from the end of the shared head on are those of a
  // place.
  bool restMixes(const char* p) const;

  std::string a_, b_;
  size_t head_ = 0;                     // the leading bytes that a and b share
  std::optional<patternSearch> exact_;  // when a and b are one ID
  std::vector<size_t> fail_;            // the head's failure table
};

}  // namespace zu::kestrel
