// The event behind one output line of the converter, and its encoding as a
// single-line JSON object.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "zu/base/error.h"

namespace trovel {

// Raw bytes of the test program's output: any byte values, not necessarily
// UTF-8. Written as a JSON string of those very bytes. The bytes belong to
// someone else (a line buffer) and outlive the event only until it is written.
struct textBytes {
  std::string_view bytes;
  std::string_view MarshalText() const { return bytes; }
};

// One event line. Fields in the order of the JSON keys. The texts are views:
// the converter keeps what they refer to alive until the event is written.
struct event {
  std::optional<base::LocalTime> Time;
  std::string_view Action;
  std::string_view Package;
  std::string_view Test;
  std::optional<double> Elapsed;
  std::optional<textBytes> Output;
};

// The most bytes that encodeLine writes for an event whose Action, Package,
// Test and Output add up to `textLength` bytes: every byte may become a
// six-byte escape; keys, quotes, time, number and line feed need less than
// 192 more.
constexpr size_t maxLineSize(size_t textLength) { return 6 * textLength + 192; }

// The most bytes that encodeLine writes for `e`.
size_t maxLineSize(const event& e);

// Writes the JSON object for `e` and a line feed to `out`, which has room for
// maxLineSize(e) bytes, and returns the length. Fails, writing nothing, only
// for an Elapsed that is not a finite number.
base::Result<size_t> encodeLine(const event& e, char* out);

// The pieces of a line. Each writes at `p` and returns the end of what it
// wrote.

// A JSON string: quoted, with control characters, quotes, backslashes, <, >,
// &, U+2028 and U+2029 escaped, and each byte that starts no valid UTF-8
// sequence written as \ufffd. Needs room for 6 * s.size() + 2 bytes.
char* writeJSONString(char* p, std::string_view s);

// A finite number in the shortest form that reads back as the same double:
// plain notation from 1e-6 up to below 1e21, exponent notation outside.
// Needs room for 32 bytes.
char* writeJSONNumber(char* p, double v);

// A time in RFC 3339 form, with a fraction only when it is not zero. Needs
// room for 35 bytes.
char* writeRFC3339(char* p, const base::LocalTime& t);

}  // namespace trovel
