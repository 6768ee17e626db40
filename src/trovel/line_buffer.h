// The line buffer: cuts a stream of byte chunks into lines, and passes on
// over-long lines and unfinished benchmark lines in pieces.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "trovel/byte_scan.h"

namespace zu::trovel {

// Capacities of the converter's input and output buffers.
inline constexpr size_t inBuffer = 4096;
inline constexpr size_t outBuffer = 1024;

inline constexpr std::string_view benchmark = "Benchmark";

class lineBuffer {
 public:
  // Receives a view into the buffer's storage or into the chunk being
  // written, valid only during the call and followed there by kReadSlack
  // bytes that may be read.
  using callback = std::function<void(std::string_view)>;

  // `line` gets every complete line (line feed included) that had no piece
  // passed on before; `part` gets the pieces of a line that leaves in pieces.
  // The storage grows with the bytes held, up to the capacity, and no
  // further.
  lineBuffer(size_t capacity, callback line, callback part);

  lineBuffer(const lineBuffer&) = delete;
  lineBuffer& operator=(const lineBuffer&) = delete;

  // Takes the next chunk of the stream; every callback it makes possible
  // happens before it returns.
  void write(std::string_view chunk);

  // Takes one complete line, whose only line feed ends it, with the same
  // calls as write(line). When nothing is held and the line fits, that is
  // the line itself, passed on at once: it must then be followed by
  // kReadSlack bytes that may be read, as the views this buffer passes on
  // are.
  void writeLine(std::string_view line) {
    if (len_ != 0 || line.size() > cap_) return write(line);
    const bool piece = mid_;
    mid_ = false;
    piece ? part_(line) : line_(line);
  }

  // Passes whatever is held to `part` as one piece.
  void flush();

  // True while the line being collected has already had a piece passed on.
  bool mid() const { return mid_; }

 private:
  size_t scan(const char* b, size_t n, size_t noLineFeed = 0);
  void hold(size_t n);

  std::unique_ptr<char[]> b_;
  size_t size_ = 0;  // the storage's size
  size_t cap_;
  size_t len_ = 0;
  bool mid_ = false;
  callback line_;
  callback part_;
};

// The first line feed from `from` up to `end`, or nullptr; the kReadSlack
// bytes after `end` may be read. It looks sixteen bytes at a time, with the
// host's vector instructions where it has them; the portable form does
// without, and both give the same answer.
const char* findLineFeed(const char* from, const char* end);
const char* findLineFeedPortable(const char* from, const char* end);

// Whether `b` is "Benchmark" alone or followed by something other than a
// lower-case letter.
bool isBenchmarkName(std::string_view b);

// The length of `b` without an incomplete UTF-8 sequence at its end.
size_t trimUTF8(std::string_view b);

}  // namespace zu::trovel
