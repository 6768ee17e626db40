// The byte-stream interfaces the public functions take: sinks, sequential
// readers, positioned readers and writers, and the open file made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/export.h"

namespace zu::base {

// The outcome of one read or write: how many bytes moved, and why it stopped
// short, if it did.
struct [[nodiscard]] IoResult {
  size_t n = 0;
  Error err;
};

// A byte sink.
class ZU_API Writer {
 public:
  virtual ~Writer() = default;
  virtual IoResult Write(std::string_view bytes) = 0;
};

// A sequential reader. At the end of the data Read returns n == 0 and Eof().
// Like any read it may deliver bytes and an error together.
class ZU_API Reader {
 public:
  virtual ~Reader() = default;
  virtual IoResult Read(std::span<char> buf) = 0;
};

// A positioned reader. ReadAt fills the whole buffer or reports why not:
// Eof() when the data ends first (n tells how many bytes did arrive).
// It never moves a sequential read position.
class ZU_API ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual IoResult ReadAt(std::span<char> buf, int64_t off) = 0;
};

// A positioned writer; it never moves a sequential read position.
class ZU_API WriterAt {
 public:
  virtual ~WriterAt() = default;
  virtual IoResult WriteAt(std::string_view bytes, int64_t off) = 0;
};

// Sequential reads from a position that Seek moves, and positioned reads
// that leave it alone: what the build-ID readers need of a file.
class ZU_API ReadSeeker : public Reader, public ReaderAt {
 public:
  // Moves the sequential read position to an absolute offset.
  virtual Error Seek(int64_t off) = 0;
};

// Everything an open file offers: sequential and positioned reads,
// positioned writes and seeking. What an in-place rewrite relies on.
class ZU_API FileIo : public ReadSeeker, public WriterAt {};

}  // namespace zu::base
