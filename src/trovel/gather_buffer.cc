// The gather buffer: lines are added in place and leave in one write when
// the buffer is flushed or full.
#include "trovel/gather_buffer.h"

#include <algorithm>
#include <cstring>

namespace zu::trovel {

namespace {
constexpr size_t kFirstSize = 1024;
}  // namespace

gatherBuffer::gatherBuffer(base::Writer& w, size_t capacity)
    : w_(w), b_(new char[std::min(capacity, kFirstSize)]), limit_(capacity), cap_(std::min(capacity, kFirstSize)) {}

void gatherBuffer::makeRoom(size_t n) {
  if (len_ + n > limit_) {
    flush();
    if (n <= cap_) return;
  }
  // Larger storage, the lines so far moved into it; a line larger than the
  // capacity gets storage of its own size.
  const size_t size = std::max(len_ + n, std::min(limit_, 2 * cap_));
  std::unique_ptr<char[]> bigger(new char[size]);  // written before it is read
  if (len_ != 0) std::memcpy(bigger.get(), b_.get(), len_);
  b_ = std::move(bigger);
  cap_ = size;
}

void gatherBuffer::append(std::string_view line) {
  std::memcpy(reserve(line.size()), line.data(), line.size());
  commit(line.size());
}

void gatherBuffer::flush() {
  if (len_ == 0) return;
  // The converter never reports a failure of its destination.
  (void)w_.Write(std::string_view(b_.get(), len_));
  len_ = 0;
}

}  // namespace zu::trovel
