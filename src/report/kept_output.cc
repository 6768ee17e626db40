// The head and tail of a test's output within its budget.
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
  out.append(head_);
  const uint64_t kept = head_.size() + tail_.size();
  if (total_ > kept) {
    if (!head_.empty() && head_.back() != '\n') out.push_back('\n');
    out.append("[... " + std::to_string(total_ - kept) + " bytes left out ...]\n");
  }
  out.append(tail_, tailStart_, std::string::npos);
  out.append(tail_, 0, tailStart_);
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
