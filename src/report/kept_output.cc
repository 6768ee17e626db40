// The head and tail of a test's output within its budget, cut between
// characters.
#include "report/kept_output.h"

#include <algorithm>

namespace zu::report {

void KeptOutput::Append(std::string_view b) {
  total_ += b.size();
  // Everything stays while it fits in the whole budget; then the head is
  // cut to its half and the rest goes on to the ring.
  if (tail_.empty() && head_.size() + b.size() <= budget_) {
    head_.append(b);
    return;
  }
  const size_t headMax = budget_ / 2;
  const size_t tailMax = budget_ - headMax;
  if (tail_.empty() && head_.size() > headMax) {
    std::string over = head_.substr(headMax);
    head_.resize(headMax);
    tail_.reserve(tailMax);
    tailStart_ = 0;
    std::string_view o = over;
    if (o.size() > tailMax) o.remove_prefix(o.size() - tailMax);
    tail_.assign(o);
  } else if (head_.size() < headMax) {
    const size_t n = std::min(headMax - head_.size(), b.size());
    head_.append(b.substr(0, n));
    b.remove_prefix(n);
  }
  if (tailMax == 0) return;
  if (b.size() >= tailMax) {
    tail_.assign(b.substr(b.size() - tailMax));
    tailStart_ = 0;
    return;
  }
  while (!b.empty()) {
    if (tail_.size() < tailMax) {
      const size_t n = std::min(tailMax - tail_.size(), b.size());
      tail_.append(b.substr(0, n));
      b.remove_prefix(n);
      continue;
    }
    const size_t n = std::min(tailMax - tailStart_, b.size());
    tail_.replace(tailStart_, n, b.substr(0, n));
    b.remove_prefix(n);
    tailStart_ = (tailStart_ + n) % tailMax;
  }
}

void KeptOutput::AppendTo(std::string& out) const {
  out.append(wholeHead());
  const uint64_t kept = head_.size() + tail_.size();
  if (total_ == kept) {
    appendTail(out, 0);
    return;
  }
  // Bytes were left out: neither end of the gap splits a character.
  const size_t skip = tailSkip();
  const size_t head = wholeHead().size();
  if (head != 0 && out.back() != '\n') out.push_back('\n');
  out.append("[... " + std::to_string(total_ - head - (tail_.size() - skip)) + " bytes left out ...]\n");
  appendTail(out, skip);
}

std::string_view KeptOutput::wholeHead() const {
  const std::string_view h = head_;
  if (total_ == head_.size() + tail_.size()) return h;
  // The start of a character that the cut left unfinished.
  for (size_t d = 1; d <= 3 && d <= h.size(); d++) {
    const unsigned char c = static_cast<unsigned char>(h[h.size() - d]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t need = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    return need > d ? h.substr(0, h.size() - d) : h;
  }
  return h;
}

size_t KeptOutput::tailSkip() const {
  // The continuation bytes of a character whose start was left out.
  size_t n = 0;
  while (n < 3 && n < tail_.size() &&
         (static_cast<unsigned char>(tail_[(tailStart_ + n) % tail_.size()]) & 0xC0) == 0x80) {
    n++;
  }
  return n;
}

void KeptOutput::appendTail(std::string& out, size_t skip) const {
  const size_t first = tail_.size() - tailStart_;  // the oldest bytes, from tailStart_ on
  if (skip < first) {
    out.append(tail_, tailStart_ + skip, std::string::npos);
    out.append(tail_, 0, tailStart_);
  } else {
    out.append(tail_, skip - first, tailStart_ - (skip - first));
  }
}

std::string KeptOutput::Text() const {
  std::string s;
  AppendTo(s);
  return s;
}

void KeptOutput::clear() {
  total_ = 0;
  head_.clear();
  tail_.clear();
  tailStart_ = 0;
}

}  // namespace zu::report
