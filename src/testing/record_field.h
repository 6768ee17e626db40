// Setting a field of an on-disk record, for tests that build records by
// hand: the readers only ever read them; the signature writer sets its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "objfile/endian.h"

namespace zu::testing {

// Stores `v` in `f` as sizeof(T) bytes in `order`.
template <typename T>
void SetField(objfile::Field<T>& f, objfile::ByteOrder order, std::type_identity_t<T> v) {
  f.Set(order, v);
}

}  // namespace zu::testing
