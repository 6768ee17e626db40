// The pieces of an event's JSON line: its fields, the JSON strings and
// numbers in them, and the time format.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/clock.h"
#include "trovel/room.h"
#include "zu/base/error.h"

namespace zu::trovel {

// Each writer writes at `p` and returns the end of what it wrote; past that
// end it may write up to kWriteSlack bytes (see room.h).

// A JSON string: quoted, with control characters, quotes, backslashes, <, >,
// &, U+2028 and U+2029 escaped, and each byte that starts no valid UTF-8
// sequence written as \ufffd. Needs jsonStringRoom(s.size()) bytes.
char* writeJSONString(char* p, std::string_view s);

// writeJSONString for a text in padded storage: every block is read whole,
// so the end of the text needs no care of its own.
char* writePaddedJSONString(char* p, std::string_view s);

// Both with the block scan written in plain integer arithmetic, as on hosts
// without vector instructions; all give the same bytes.
char* writeJSONStringPortable(char* p, std::string_view s);
char* writePaddedJSONStringPortable(char* p, std::string_view s);

// A finite number in the shortest form that reads back as the same double:
// plain notation from 1e-6 up to below 1e21, exponent notation outside.
// Writes at most kNumberSize bytes.
char* writeJSONNumber(char* p, double v);

// A time in RFC 3339 form, with a fraction only when it is not zero. Needs
// room for 35 bytes.
char* writeRFC3339(char* p, const base::LocalTime& t);

// A full stop and the nanoseconds `ns` (1 to 999999999) as a fraction of a
// second, without the zeros that end it. Writes eleven bytes.
char* writeFraction(char* p, int ns);

// The fields, each with the comma before it but for the Action field, which
// comes first. A text field with an empty value is left out. The Action
// field needs room for its key and jsonStringRoom of the action, a text
// field for kKeyRoom and jsonStringRoom of its value, the Elapsed field for
// kElapsedFieldSize bytes.
char* writeTimeField(char* p, const base::LocalTime& t);
char* writeActionField(char* p, std::string_view action);
char* writePackageField(char* p, std::string_view value);
char* writeTestField(char* p, std::string_view value);
// writeTestField for a value in padded storage (see writePaddedJSONString).
char* writePaddedTestField(char* p, std::string_view value);
char* writeElapsedField(char* p, double v);
// The key of the Output field with its comma; its value follows.
inline constexpr std::string_view kOutputKey = ",\"Output\":";

// What keeps an event with this Elapsed from being encoded: a value that is
// not a finite number ("json: unsupported value: NaN", "+Inf" or "-Inf").
base::Error unsupportedValue(double v);

}  // namespace zu::trovel
