// Encoded JSON text that many event lines share (an Action and Package
// head, a Test field), kept where it can be copied in whole blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "trovel/padded_view.h"
#include "trovel/room.h"

namespace zu::trovel {

// A text in storage of its capacity and kCopyBlock bytes more, all of them
// initialised, so that copyTo moves it in whole blocks; that is padded
// storage too. The storage grows to the longest text it has held, and no
// further.
class fieldText {
  static_assert(kCopyBlock >= kReadSlack);

 public:
  fieldText() : b_(std::make_unique<char[]>(kCopyBlock)) {}
  std::string_view view() const { return {b_.get(), len_}; }
  paddedView padded() const { return paddedView::inPaddedStorage(b_.get(), len_); }
  size_t size() const { return len_; }

  // Room for a text of up to `n` bytes at the returned start, and
  // kWriteSlack bytes after them for the writers of json_fields.h. The text held
  // before is lost.
  char* reserve(size_t n) {
    static_assert(kWriteSlack <= kCopyBlock);
    if (n > cap_) {
      cap_ = std::max(n, 2 * cap_);
      b_ = std::make_unique<char[]>(cap_ + kCopyBlock);
    }
    return b_.get();
  }
  void setLength(size_t n) { len_ = n; }
  void assign(std::string_view s) {
    if (!s.empty()) std::memcpy(reserve(s.size()), s.data(), s.size());
    len_ = s.size();
  }

  // Writes the text at `p` and returns its end; up to kCopyBlock bytes past
  // that end are written too (see room.h). Each block read lies within the
  // storage: the text's length rounded up to a block is at most its
  // capacity and one block.
  char* copyTo(char* p) const {
    const char* const b = b_.get();
    for (size_t i = 0; i < len_; i += kCopyBlock) std::memcpy(p + i, b + i, kCopyBlock);
    return p + len_;
  }

 private:
  std::unique_ptr<char[]> b_;
  size_t cap_ = 0;
  size_t len_ = 0;
};

}  // namespace zu::trovel
