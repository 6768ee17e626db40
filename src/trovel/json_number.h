// JSON numbers as an event line carries them, and the error for a value
// that JSON cannot carry.
#pragma once

#include "zu/base/error.h"

namespace zu::trovel {

// A finite number in the shortest form that reads back as the same double:
// plain notation from 1e-6 up to below 1e21, exponent notation outside.
// Writes at most kNumberSize bytes (see room.h) at `p` and returns the end.
char* writeJSONNumber(char* p, double v);

// What keeps an event with this Elapsed from being encoded: a value that is
// not a finite number ("json: unsupported value: NaN", "+Inf" or "-Inf").
base::Error unsupportedValue(double v);

}  // namespace zu::trovel
