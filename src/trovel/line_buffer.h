// The line buffer: cuts a stream of byte chunks into lines, and passes on
// over-long lines and unfinished benchmark lines in pieces.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "trovel/byte_scan.h"
#include "trovel/padded_view.h"

namespace zu::trovel {

// The capacities of the converter's line buffers: the input lines it
// classifies, and the output it passes on as events.
inline constexpr size_t kInputCapacity = 4096;
inline constexpr size_t kOutputCapacity = 1024;

inline constexpr std::string_view benchmark = "Benchmark";

// What every line buffer keeps, whatever receives its lines: the storage,
// which grows with the bytes held up to the capacity and no further, and
// whether the line being collected has already had a piece passed on.
class lineStorage {
 public:
  explicit lineStorage(size_t capacity) : cap_(capacity) {}
  lineStorage(const lineStorage&) = delete;
  lineStorage& operator=(const lineStorage&) = delete;

  // True while the line being collected has already had a piece passed on.
  bool mid() const { return mid_; }

 protected:
  // Storage for `n` held bytes (at most the capacity), the held ones kept;
  // it is padded storage.
  void hold(size_t n);
  // The first `n` bytes held.
  paddedView held(size_t n) const { return paddedView::inPaddedStorage(b_.get(), n); }

  std::unique_ptr<char[]> b_;
  size_t size_ = 0;  // the storage's size
  size_t cap_;
  size_t len_ = 0;
  bool mid_ = false;
};

// Where the unfinished line at `b` + `i` (of a window of `n` bytes) may leave
// as a first piece: after the tab that ends a benchmark's name, or 0.
size_t benchmarkPieceEnd(const char* b, size_t i, size_t n);

// Cuts a stream into lines for `sink`, which has `line(view)` for every
// complete line (line feed included) that had no piece passed on before,
// and `part(view)` for the pieces of a line that leaves in pieces. Each view
// lies in the buffer's storage or in the chunk being written and is valid
// only during the call.
template <class sink>
class lineBuffer : public lineStorage {
 public:
  lineBuffer(size_t capacity, sink s) : lineStorage(capacity), sink_(s) {}

  // Takes the next chunk of the stream; every call it makes possible
  // happens before it returns.
  void write(std::string_view chunk);

  // Takes one complete line, whose only line feed ends it, with the same
  // calls as write(line). When nothing is held and the line fits, that is
  // the line itself, passed on at once.
  void writeLine(paddedView line) {
    if (len_ != 0 || line.size() > cap_) return write(line);
    const bool piece = mid_;
    mid_ = false;
    piece ? sink_.part(line) : sink_.line(line);
  }

  // Passes whatever is held on as one piece.
  void flush() {
    if (len_ == 0) return;
    const size_t n = len_;
    len_ = 0;
    sink_.part(held(n));
  }

 private:
  size_t scan(paddedView window, size_t noLineFeed = 0);

  sink sink_;
};

// The line feeds of a window, in order, from a given start on. It looks at
// sixty-four bytes at a time and keeps their line feeds as bits, so that a
// window of short lines is looked at only once: with the host's vector
// instructions where it has them, or the portable way, which gives the same
// answers.
template <class scan = hostScan>
class lineFeedCursor {
 public:
  lineFeedCursor(paddedView window, size_t from)
      : b_(reinterpret_cast<const unsigned char*>(window.data())), n_(window.size()), base_(from & ~size_t{63}) {
    bits_ = from < n_ ? load() & (~uint64_t{0} << (from - base_)) : 0;
  }
  // The position of the next line feed, or the window's size when there is
  // none left.
  size_t next() {
    while (bits_ == 0) {
      base_ += 64;
      if (base_ >= n_) return n_;
      bits_ = load();
    }
    const size_t at = base_ + static_cast<size_t>(std::countr_zero(bits_));
    bits_ &= bits_ - 1;
    return at;
  }

 private:
  // A block of sixty-four bytes that starts in the window: the rest of it
  // lies in the window's room.
  uint64_t load() const {
    const uint64_t bits = scan::lineFeeds64(b_ + base_);
    const size_t rest = n_ - base_;
    return rest < 64 ? bits & ((uint64_t{1} << rest) - 1) : bits;
  }

  const unsigned char* b_;
  size_t n_;
  size_t base_;
  uint64_t bits_;
};

// Whether `b` is "Benchmark" alone or followed by something other than a
// lower-case letter.
bool isBenchmarkName(std::string_view b);

// The length of `b` without an incomplete UTF-8 sequence at its end.
size_t trimUTF8(std::string_view b);

// Bytes are scanned in windows of at most the capacity: the held bytes plus
// as much of the chunk as fits. While nothing is held and the chunk has the
// room after a whole window, the window is scanned where it lies; otherwise
// it goes through the storage.
template <class sink>
void lineBuffer<sink>::write(std::string_view chunk) {
  while (!chunk.empty()) {
    if (len_ == 0) {
      if (const std::optional<paddedView> window = paddedView::prefixOf(chunk, cap_)) {
        chunk.remove_prefix(scan(*window));
        continue;
      }
    }
    const size_t n = std::min(chunk.size(), cap_ - len_);
    hold(len_ + n);
    std::memcpy(b_.get() + len_, chunk.data(), n);
    // The bytes held before hold no line feed: a stream that arrives a few
    // bytes at a time is not scanned again from the start of its line.
    const size_t fresh = len_;
    len_ += n;
    chunk.remove_prefix(n);
    const size_t used = scan(held(len_), fresh);
    if (used != 0) std::memmove(b_.get(), b_.get() + used, len_ - used);
    len_ -= used;
  }
}

// Scans one window of `n` bytes: passes on every complete line, then the
// start of a benchmark line waiting at its tab, or, when the window is full
// and holds no line feed, as much of it as ends on a character boundary.
// Returns how many bytes from the start of the window were passed on. The
// first `noLineFeed` bytes are known to hold no line feed.
template <class sink>
size_t lineBuffer<sink>::scan(paddedView window, size_t noLineFeed) {
  const char* const b = window.data();
  const size_t n = window.size();
  size_t i = 0;
  lineFeedCursor<> feeds(window, noLineFeed);
  while (i < n) {
    const size_t nl = feeds.next();
    if (nl == n) break;
    const size_t end = nl + 1;
    const paddedView piece = window.substr(i, end - i);
    i = end;
    if (mid_) [[unlikely]] {
      mid_ = false;
      sink_.part(piece);
    } else {
      sink_.line(piece);
    }
  }
  if (!mid_ && i < n) {
    if (const size_t t = benchmarkPieceEnd(b, i, n)) {
      const paddedView piece = window.substr(i, t - i);
      i = t;
      mid_ = true;
      sink_.part(piece);
    }
  }
  if (i == 0 && n == cap_) {
    size_t k = trimUTF8(std::string_view(b, n));
    if (k == 0) k = n;  // only a capacity under four bytes could get here
    sink_.part(window.substr(0, k));
    mid_ = true;
    return k;
  }
  return i;
}

}  // namespace zu::trovel
