// Byte order, the fixed-width integer loads the object readers use, the
// stores the signature writer uses, and the field types of on-disk records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace zu::objfile {

enum class ByteOrder { kLittle, kBig };

// Loads an unsigned integer of sizeof(T) bytes stored at `p` in `order`.
// The caller has made sure the bytes are there.
template <typename T>
inline T Load(ByteOrder order, const char* p) {
  T v = 0;
  for (size_t i = 0; i < sizeof(T); i++) {
    size_t k = order == ByteOrder::kBig ? i : sizeof(T) - 1 - i;
    v = static_cast<T>((static_cast<uint64_t>(v) << 8) | static_cast<unsigned char>(p[k]));
  }
  return v;
}

// Stores `v` as sizeof(T) bytes at `p` in `order`.
template <typename T>
inline void Store(ByteOrder order, char* p, T v) {
  for (size_t i = 0; i < sizeof(T); i++) {
    size_t k = order == ByteOrder::kBig ? sizeof(T) - 1 - i : i;
    p[k] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  }
}

inline uint16_t U16(ByteOrder order, const char* p) { return Load<uint16_t>(order, p); }
inline uint32_t U32(ByteOrder order, const char* p) { return Load<uint32_t>(order, p); }

// One integer field of an on-disk record, kept as the file's bytes: records
// made of these have no padding and can be read and written as they stand.
template <typename T>
struct Field {
  char bytes[sizeof(T)];
  T Get(ByteOrder order) const { return Load<T>(order, bytes); }
  void Set(ByteOrder order, T v) { Store<T>(order, bytes, v); }
};
using Field8 = Field<uint8_t>;
using Field16 = Field<uint16_t>;
using Field32 = Field<uint32_t>;
using Field64 = Field<uint64_t>;

// The bytes of a record, to read into or to write from.
template <typename R>
inline std::span<char> RecordBytes(R& r) {
  static_assert(std::is_trivially_copyable_v<R> && alignof(R) == 1);
  return std::span<char>(reinterpret_cast<char*>(&r), sizeof(R));
}
template <typename R>
inline std::span<const char> RecordBytes(const R& r) {
  static_assert(std::is_trivially_copyable_v<R> && alignof(R) == 1);
  return std::span<const char>(reinterpret_cast<const char*>(&r), sizeof(R));
}

// A record copied out of bytes that hold at least sizeof(R) of them.
template <typename R>
inline R LoadRecord(const char* p) {
  R r;
  std::memcpy(RecordBytes(r).data(), p, sizeof(R));
  return r;
}

// The text of a fixed-width name field: up to the first NUL, or all of it.
template <size_t N>
inline std::string_view FieldName(const char (&f)[N]) {
  std::string_view s(f, N);
  return s.substr(0, s.find('\0'));
}

}  // namespace zu::objfile
