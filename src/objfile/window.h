// A bounded view of object-file bytes: a stretch of a positioned reader, or
// bytes in memory. Reads outside it fail as the end of the data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::objfile {

// Offsets are relative to the start of the window. A Window does not own
// what it looks at: the reader or the bytes must outlive it.
class Window {
 public:
  Window() = default;
  // `size` bytes of `r` from offset `off`. A negative offset or size gives
  // an empty window.
  Window(base::ReaderAt& r, int64_t off, int64_t size);
  // The bytes of `mem`.
  explicit Window(std::string_view mem);

  uint64_t size() const { return size_; }

  // Fills `buf` from offset `off`: Eof() when no byte of the range lies in
  // the data, UnexpectedEof() when only a part does. Other read failures
  // pass through unchanged.
  base::Error ReadAt(std::span<char> buf, uint64_t off) const;

  // Reads `n` bytes at `off` into a new string. The string grows in bounded
  // steps as the bytes arrive, so a hostile `n` costs no more memory than
  // the data that is really there. Failures as for ReadAt.
  base::Result<std::string> Read(uint64_t off, uint64_t n) const;

 private:
  base::ReaderAt* r_ = nullptr;
  int64_t base_ = 0;
  std::string_view mem_;
  uint64_t size_ = 0;
};

}  // namespace zu::objfile
