// The line buffer: fixed storage, a scan for line feeds and for the tab that
// ends a benchmark's name, and cuts that never split a character.
#include "trovel/line_buffer.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

namespace trovel {

lineBuffer::lineBuffer(size_t capacity, callback line, callback part)
    : b_(new char[capacity]), cap_(capacity), line_(std::move(line)), part_(std::move(part)) {}

void lineBuffer::write(std::string_view chunk) {
  while (!chunk.empty()) {
    const size_t n = std::min(chunk.size(), cap_ - len_);
    std::memcpy(b_.get() + len_, chunk.data(), n);
    len_ += n;
    chunk.remove_prefix(n);
    scan();
  }
}

// Passes on every complete line held, then the start of a benchmark line
// waiting at its tab, then a full storage's worth of an over-long line, and
// moves what is left to the front.
void lineBuffer::scan() {
  char* const b = b_.get();
  size_t i = 0;
  for (;;) {
    const char* nl = static_cast<const char*>(std::memchr(b + i, '\n', len_ - i));
    if (nl != nullptr) {
      const size_t end = static_cast<size_t>(nl - b) + 1;
      std::string_view piece(b + i, end - i);
      i = end;
      if (mid_) {
        mid_ = false;
        part_(piece);
      } else {
        line_(piece);
      }
      continue;
    }
    if (!mid_) {
      const char* tab = static_cast<const char*>(std::memchr(b + i, '\t', len_ - i));
      if (tab != nullptr) {
        const size_t t = static_cast<size_t>(tab - b);
        std::string_view name(b + i, t - i);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (isBenchmarkName(name)) {
          std::string_view piece(b + i, t + 1 - i);
          i = t + 1;
          mid_ = true;
          part_(piece);
        }
      }
    }
    break;
  }

  if (i == 0 && len_ == cap_) {
    size_t k = trimUTF8(std::string_view(b, len_));
    if (k == 0) k = len_;  // only a storage of under four bytes could get here
    part_(std::string_view(b, k));
    std::memmove(b, b + k, len_ - k);
    len_ -= k;
    mid_ = true;
  } else if (i > 0) {
    std::memmove(b, b + i, len_ - i);
    len_ -= i;
  }
}

void lineBuffer::flush() {
  if (len_ == 0) return;
  const size_t n = len_;
  len_ = 0;
  part_(std::string_view(b_.get(), n));
}

bool isBenchmarkName(std::string_view b) {
  if (!b.starts_with(benchmark)) return false;
  b.remove_prefix(benchmark.size());
  if (b.empty()) return true;
  return !base::IsLower(base::DecodeRune(b).r);
}

size_t trimUTF8(std::string_view b) {
  const size_t n = b.size();
  for (size_t d = 1; d <= 3 && d <= n; d++) {
    const unsigned char c = static_cast<unsigned char>(b[n - d]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    if ((c & 0xE0) == 0xC0) return d < 2 ? n - d : n;
    if ((c & 0xF0) == 0xE0) return d < 3 ? n - d : n;
    if ((c & 0xF8) == 0xF0) return d < 4 ? n - d : n;
    return n;
  }
  return n;
}

}  // namespace trovel
