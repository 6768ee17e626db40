// Event lines on their way to a writer: encoded straight into one fixed
// buffer and written out together.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "zu/base/io.h"

namespace zu::trovel {

// Gathers lines and writes them to `w` in one write: when flushed, or
// earlier when the next line would not fit in `capacity` bytes. Write
// failures are ignored; the lines are dropped as if written. The storage
// starts small and grows up to the capacity as lines need it.
class gatherBuffer {
 public:
  gatherBuffer(base::Writer& w, size_t capacity);
  gatherBuffer(const gatherBuffer&) = delete;
  gatherBuffer& operator=(const gatherBuffer&) = delete;

  // Room for at least `n` more bytes, after the lines gathered so far; those
  // are written out first when the room is short. A request larger than the
  // capacity makes the buffer that large.
  char* reserve(size_t n) {
    if (n > cap_ - len_) makeRoom(n);
    return b_.get() + len_;
  }

  // Keeps the first `n` bytes written into the room that reserve gave.
  void commit(size_t n) { len_ += n; }

  // Adds `line` as it is.
  void append(std::string_view line);

  void flush();

 private:
  void makeRoom(size_t n);

  base::Writer& w_;
  std::unique_ptr<char[]> b_;
  size_t limit_;  // the capacity the lines are written out at
  size_t cap_;    // the storage's size
  size_t len_ = 0;
};

}  // namespace zu::trovel
