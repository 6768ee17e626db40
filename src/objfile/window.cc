// Bounded reads over a stretch of a positioned reader or of memory.
#include "objfile/window.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zu::objfile {

namespace {

constexpr uint64_t kFirstChunk = 64 << 10;

}  // namespace

Window::Window(base::ReaderAt& r, int64_t off, int64_t size) : r_(&r) {
  if (off < 0 || size < 0) return;
  base_ = off;
  // Keep every offset inside the window representable as a file offset.
  uint64_t room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - off);
  size_ = std::min(static_cast<uint64_t>(size), room);
}

Window::Window(std::string_view mem) : mem_(mem), size_(mem.size()) {}

base::Error Window::ReadAt(std::span<char> buf, uint64_t off) const {
  if (buf.empty()) return base::Error();
  if (off >= size_) return base::Eof();
  uint64_t avail = size_ - off;
  size_t want = avail < buf.size() ? static_cast<size_t>(avail) : buf.size();
  if (r_ == nullptr) {
    std::memcpy(buf.data(), mem_.data() + off, want);
  } else {
    base::IoResult res = r_->ReadAt(buf.first(want), base_ + static_cast<int64_t>(off));
    if (res.err) {
      if (!res.err.Is(base::Eof())) return res.err;
      return res.n == 0 ? base::Eof() : base::UnexpectedEof();
    }
  }
  return want < buf.size() ? base::UnexpectedEof() : base::Error();
}

base::Result<std::string> Window::Read(uint64_t off, uint64_t n) const {
  std::string s;
  if (n == 0) return s;
  if (off >= size_) return base::Eof();
  if (n > size_ - off) {
    // Fails for certain; report it the way the exact read would, without
    // reading what cannot be used.
    return base::UnexpectedEof();
  }
  uint64_t got = 0;
  while (got < n) {
    uint64_t chunk = std::min(n - got, std::max(kFirstChunk, got));
    // Only data that is really there can bring a string to its limit.
    if (got + chunk > s.max_size()) return base::Error::New("read too large");
    s.resize(static_cast<size_t>(got + chunk));
    base::Error err = ReadAt(std::span<char>(s.data() + got, static_cast<size_t>(chunk)), off + got);
    if (err) {
      if (err.Is(base::Eof()) && got > 0) err = base::UnexpectedEof();
      return err;
    }
    got += chunk;
  }
  return s;
}

}  // namespace zu::objfile
