// A file read ahead on a thread of its own into a few pieces, so that the
// thread that uses the bytes does not wait in read(2).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "zu/base/io.h"

namespace zu::base {

class ReadAhead {
 public:
  // Reads `r` in pieces of `pieceSize` bytes, at most `pieces` of them
  // waiting. `r` must outlive this, and its reads must end by themselves
  // (a file, not a terminal): the destructor waits for the one under way.
  ReadAhead(Reader& r, size_t pieceSize, size_t pieces);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece, valid until the next call; the read's error comes with
  // the last piece (Eof() at the end), after which Next is not called.
  IoResult Next(std::string_view& piece);

 private:
  struct slot {
    std::unique_ptr<char[]> buf;
    IoResult got;
  };
  void loop();

  Reader& r_;
  size_t pieceSize_;
  std::vector<slot> slots_;
  std::mutex mu_;
  std::condition_variable cv_;
  size_t filled_ = 0;     // slots read, from next_ on, in ring order
  size_t next_ = 0;       // the slot Next gives
  bool holding_ = false;  // the consumer holds the slot before next_
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zu::base
