// The gather buffer: lines are added in place and leave in one write when
// the buffer is flushed or full.
#include "trovel/gather_buffer.h"

#include <cstring>

namespace trovel {

gatherBuffer::gatherBuffer(base::Writer& w, size_t capacity)
    : w_(w), b_(std::make_unique<char[]>(capacity)), cap_(capacity) {}

void gatherBuffer::makeRoom(size_t n) {
  flush();
  if (n > cap_) {
    b_ = std::make_unique<char[]>(n);
    cap_ = n;
  }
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

}  // namespace trovel
