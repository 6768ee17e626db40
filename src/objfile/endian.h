// Byte order and the fixed-width integer loads the object readers use,
// written once for both orders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace objfile {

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

inline uint16_t U16(ByteOrder order, const char* p) { return Load<uint16_t>(order, p); }
inline uint32_t U32(ByteOrder order, const char* p) { return Load<uint32_t>(order, p); }
inline uint64_t U64(ByteOrder order, const char* p) { return Load<uint64_t>(order, p); }

}  // namespace objfile
