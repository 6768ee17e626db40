// The time format of an event: RFC 3339 with the fraction of a second
// written only when it is not zero.
#pragma once

#include <cstddef>

#include "base/clock.h"

namespace zu::trovel {

// The longest time writeRFC3339 writes: "2006-01-02T15:04:05.999999999-07:00".
inline constexpr size_t kRFC3339Size = 35;

// A time in RFC 3339 form, with a fraction only when it is not zero. Writes
// at `p`, needs room for kRFC3339Size bytes and returns the end.
char* writeRFC3339(char* p, const base::LocalTime& t);

// A full stop and the nanoseconds `ns` (1 to 999999999) as a fraction of a
// second, without the zeros that end it. Writes eleven bytes at `p` and
// returns the end of those that count.
char* writeFraction(char* p, int ns);

}  // namespace zu::trovel
