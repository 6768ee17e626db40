// The gather buffer: lines are added in place and leave in one write when
// the buffer is flushed or full.
#include "trovel/gather_buffer.h"

#include <cstring>

namespace trovel {

gatherBuffer::gatherBuffer(base::Writer& w, size_t capacity)
    : w_(w), b_(new char[capacity]), cap_(capacity) {}  // written before it is read

void gatherBuffer::makeRoom(size_t n) {
  flush();
  if (n > cap_) {
    b_.reset(new char[n]);  // no need to clear what is written before it is read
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
