// A view of bytes that carries the promise of room after them: kReadSlack
// more bytes that a scan may read, so that it can look at whole blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

#include "trovel/room.h"

namespace zu::trovel {

// Bytes followed by kReadSlack readable bytes, whose values do not matter.
// Only two kinds of place make one: storage whose owner keeps that room
// after whatever it holds (inPaddedStorage), and a longer view of which it
// is the front (prefixOf). Every part of it that runs to its end or stops
// before is padded too. It reads as a std::string_view, which no longer
// makes the promise.
class paddedView {
 public:
  // The empty view, over room of its own.
  constexpr paddedView() : s_(kRoom, 0) {}

  // The first `n` bytes of `whole`, when kReadSlack more of its bytes follow
  // them; nothing when they do not.
  static std::optional<paddedView> prefixOf(std::string_view whole, size_t n) {
    if (whole.size() < n || whole.size() - n < kReadSlack) return std::nullopt;
    return paddedView(whole.data(), n);
  }
  // `n` bytes at `p` in storage that keeps kReadSlack readable bytes after
  // all it holds: for the owners of such storage alone.
  static paddedView inPaddedStorage(const char* p, size_t n) { return paddedView(p, n); }

  const char* data() const { return s_.data(); }
  size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  char operator[](size_t i) const { return s_[i]; }
  char back() const { return s_.back(); }
  std::string_view view() const { return s_; }
  operator std::string_view() const { return s_; }

  // The bytes from `pos` on, at most `n` of them: the room after them is
  // the rest of this view and its own.
  paddedView substr(size_t pos, size_t n = std::string_view::npos) const {
    pos = std::min(pos, s_.size());
    return paddedView(s_.data() + pos, std::min(n, s_.size() - pos));
  }

 private:
  constexpr paddedView(const char* p, size_t n) : s_(p, n) {}

  static constexpr char kRoom[kReadSlack] = {};
  std::string_view s_;
};

}  // namespace zu::trovel
