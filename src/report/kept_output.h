// The output kept for one test or package, within a byte budget: past the
// budget the first half and the last half stay, and what lay between is
// counted, so that memory never grows with the size of the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zu::report {

class KeptOutput {
 public:
  explicit KeptOutput(size_t budget = 0) : budget_(budget) {}

  void Append(std::string_view b);
  bool empty() const { return head_.empty(); }
  // Bytes appended so far, those left out included.
  uint64_t total() const { return total_; }
  // The output as it is kept: with everything when it fit in the budget,
  // otherwise its head, a line telling how many bytes were left out, and
  // its tail, each without the part of a character that the cut between
  // them split (those bytes are counted as left out).
  std::string Text() const;
  // Appends Text() to `out`.
  void AppendTo(std::string& out) const;
  void clear();

 private:
  // The head without a character that a cut left unfinished at its end.
  std::string_view wholeHead() const;
  // How many bytes the tail starts with that continue a character left out.
  size_t tailSkip() const;
  // The tail from its oldest byte on, without the first `skip`.
  void appendTail(std::string& out, size_t skip) const;

  size_t budget_;
  uint64_t total_ = 0;
  std::string head_;  // the first budget/2 bytes (everything while it fits)
  std::string tail_;  // a ring of the last budget - budget/2 bytes
  size_t tailStart_ = 0;
};

}  // namespace zu::report
