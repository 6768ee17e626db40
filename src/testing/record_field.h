// Setting a field of an on-disk record, for tests that build records by
// hand: the readers only ever read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "objfile/endian.h"

namespace zu::testing {

// Stores `v` in `f` as sizeof(T) bytes in `order`.
template <typename T>
void SetField(objfile::Field<T>& f, objfile::ByteOrder order, std::type_identity_t<T> v) {
  for (size_t i = 0; i < sizeof(T); i++) {
    const size_t k = order == objfile::ByteOrder::kBig ? sizeof(T) - 1 - i : i;
    f.bytes[k] = static_cast<char>(static_cast<uint64_t>(v) >> (8 * i));
  }
}

}  // namespace zu::testing
