// A builder of hand-made binary layouts for the tests: integers in one byte
// order, fixed-width names, and the on-disk record structs of the readers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "objfile/endian.h"

namespace zu::testing {

using objfile::ByteOrder;

// An on-disk record struct: plain bytes, not text.
template <typename R>
concept record = std::is_trivially_copyable_v<R> && alignof(R) == 1 &&
                 !std::is_convertible_v<const R&, std::string_view>;

// Builds bytes in one byte order; U8..U64, Name, Raw and Add append,
// Put and Set* write at an offset, growing the bytes with zeros as needed.
class Bytes {
 public:
  explicit Bytes(ByteOrder order, std::string initial = "") : order_(order), s_(std::move(initial)) {}

  ByteOrder order() const { return order_; }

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
  // A record struct, as it lies in a file.
  template <typename R>
  requires record<R> Bytes& Add(const R& r) { return Raw(view(r)); }
  Bytes& PadTo(size_t n) {
    if (s_.size() < n) s_.resize(n, '\0');
    return *this;
  }

  // `s`, or a record, written over the bytes at `at`.
  Bytes& Put(size_t at, std::string_view s) {
    PadTo(at + s.size());
    s_.replace(at, s.size(), s);
    return *this;
  }
  template <typename R>
  requires record<R> Bytes& Put(size_t at, const R& r) { return Put(at, view(r)); }
  Bytes& Set16(size_t at, uint64_t v) { return set(at, v, 2); }
  Bytes& Set32(size_t at, uint64_t v) { return set(at, v, 4); }
  Bytes& Set64(size_t at, uint64_t v) { return set(at, v, 8); }

  size_t size() const { return s_.size(); }
  const std::string& str() const { return s_; }

 private:
  template <typename R>
  static std::string_view view(const R& r) {
    std::span<const char> b = objfile::RecordBytes(r);
    return std::string_view(b.data(), b.size());
  }
  Bytes& put(uint64_t v, size_t n) {
    s_.resize(s_.size() + n);
    return set(s_.size() - n, v, n);
  }
  Bytes& set(size_t at, uint64_t v, size_t n) {
    PadTo(at + n);
    for (size_t i = 0; i < n; i++) {
      size_t k = order_ == ByteOrder::kBig ? n - 1 - i : i;
      s_[at + k] = static_cast<char>(v >> (8 * i));
    }
    return *this;
  }

  ByteOrder order_;
  std::string s_;
};

// A record with every byte zero, to fill in field by field.
template <typename R>
R Zeroed() {
  R r;
  std::span<char> b = objfile::RecordBytes(r);
  std::fill(b.begin(), b.end(), '\0');
  return r;
}

// `s` in a fixed-width field, padded with `pad`.
template <size_t N>
void SetText(char (&field)[N], std::string_view s, char pad = '\0') {
  for (size_t i = 0; i < N; i++) field[i] = i < s.size() ? s[i] : pad;
}

}  // namespace zu::testing
