// The search for places: Horspool's shifts for one ID, and for two a
// Knuth-Morris-Pratt scan for their shared head with the rest checked byte by
// byte.
#include "kestrel/place_search.h"

#include <cstring>

namespace zu::kestrel {

placeSearch::placeSearch(std::string_view id) : a_(id), b_(id), head_(id.size()), exact_(std::in_place, id) {}

placeSearch::placeSearch(std::string_view a, std::string_view b) : a_(a), b_(b) {
  while (head_ < a_.size() && a_[head_] == b_[head_]) head_++;
  if (head_ == a_.size()) {
    exact_.emplace(a_);
    return;
  }
  fail_.assign(head_, 0);
  for (size_t i = 1, q = 0; i < head_; i++) {
    while (q > 0 && a_[i] != a_[q]) q = fail_[q - 1];
    if (a_[i] == a_[q]) q++;
    fail_[i] = q;
  }
}

bool placeSearch::restMixes(const char* p) const {
  for (size_t j = head_; j < a_.size(); j++) {
    if (p[j] != a_[j] && p[j] != b_[j]) return false;
  }
  return true;
}

bool placeSearch::At(std::string_view bytes) const {
  return bytes.size() == a_.size() && std::memcmp(bytes.data(), a_.data(), head_) == 0 && restMixes(bytes.data());
}

size_t placeSearch::Find(std::string_view text) {
  if (exact_) return exact_->Find(text);
  const size_t n = text.size();
  const size_t len = a_.size();
  const size_t m = head_;
  if (m == 0) {  // no head to search for: every index is a candidate
    for (size_t p = 0; p + len <= n; p++) {
      if (restMixes(text.data() + p)) return p;
    }
    return std::string_view::npos;
  }
  // Every match of the head is looked at, overlapping ones included, and the
  // scan never steps back, so a text full of near misses costs no more than
  // the head's length per byte of the place checked.
  size_t q = 0;
  for (size_t i = 0; i < n; i++) {
    if (q == 0) {
      const void* at = std::memchr(text.data() + i, a_[0], n - i);
      if (at == nullptr) return std::string_view::npos;
      i = size_t(static_cast<const char*>(at) - text.data());
    }
    while (q > 0 && text[i] != a_[q]) q = fail_[q - 1];
    if (text[i] == a_[q]) q++;
    if (q < m) continue;
    const size_t p = i + 1 - m;
    if (p + len > n) return std::string_view::npos;  // this and every later place run past the text
    if (restMixes(text.data() + p)) return p;
    q = fail_[m - 1];
  }
  return std::string_view::npos;
}

}  // namespace zu::kestrel
