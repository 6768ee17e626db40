// Helpers for the reader tests: bytes in memory as a positioned reader and a
// byte builder for hand-made layouts, beside the shared test support.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"
#include "objfile/endian.h"
#include "testing/support.h"

namespace objfile::testing {

// Bytes in memory read at positions; reads past the end give base::Eof()
// with the count of bytes that did arrive.
class MemReaderAt : public base::ReaderAt {
 public:
  explicit MemReaderAt(std::string data) : data_(std::move(data)) {}
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override {
    reads_++;
    if (off < 0) return {0, base::Error::New("negative offset")};
    uint64_t o = static_cast<uint64_t>(off);
    size_t n = o >= data_.size() ? 0 : std::min(buf.size(), data_.size() - static_cast<size_t>(o));
    if (n > 0) std::memcpy(buf.data(), data_.data() + o, n);
    return {n, n < buf.size() ? base::Eof() : base::Error()};
  }
  int reads() const { return reads_; }

 private:
  std::string data_;
  int reads_ = 0;
};

// Builds bytes in one byte order; Put* append, Set* patch in place.
class Bytes {
 public:
  explicit Bytes(ByteOrder order) : order_(order) {}
  Bytes& U8(uint64_t v) { return put(v, 1); }
  Bytes& U16(uint64_t v) { return put(v, 2); }
  Bytes& U32(uint64_t v) { return put(v, 4); }
  Bytes& U64(uint64_t v) { return put(v, 8); }
  // `s` in a field of `width` bytes, padded with NULs.
  Bytes& Name(std::string_view s, size_t width) {
    s_.append(s.substr(0, width));
    s_.append(width - std::min(width, s.size()), '\0');
    return *this;
  }
  Bytes& Raw(std::string_view s) {
    s_.append(s);
    return *this;
  }
  Bytes& PadTo(size_t n) {
    if (s_.size() < n) s_.resize(n, '\0');
    return *this;
  }
  Bytes& Set32(size_t at, uint64_t v) { return set(at, v, 4); }
  Bytes& Set64(size_t at, uint64_t v) { return set(at, v, 8); }
  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }

 private:
  Bytes& put(uint64_t v, size_t n) {
    s_.resize(s_.size() + n);
    return set(s_.size() - n, v, n);
  }
  Bytes& set(size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; i++) {
      size_t k = order_ == ByteOrder::kBig ? n - 1 - i : i;
      s_[at + k] = static_cast<char>(v >> (8 * i));
    }
    return *this;
  }
  ByteOrder order_;
  std::string s_;
};

// The shared scratch directories, file helpers and fixture tools.
using base::testing::HaveTools;
using base::testing::ReadFileBytes;
using base::testing::TempDir;

}  // namespace objfile::testing
