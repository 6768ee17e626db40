// The event behind one output line of the converter, and its encoding as a
// single-line JSON object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace trovel {

// Raw bytes of the test program's output: any byte values, not necessarily
// UTF-8. Written as a JSON string of those very bytes. The bytes belong to
// someone else (a line buffer) and outlive the event only until it is written.
struct textBytes {
  std::string_view bytes;
  std::string_view MarshalText() const { return bytes; }
};

// One event line. Fields in the order of the JSON keys.
struct event {
  std::optional<base::LocalTime> Time;
  std::string_view Action;   // one of the static action names
  std::string_view Package;  // the converter's package name
  std::string Test;
  std::optional<double> Elapsed;
  std::optional<textBytes> Output;
};

// Appends the JSON object for `e` to `out`, without a line feed. Fails only
// for an Elapsed that is not a finite number, and then appends nothing.
base::Error appendEventJSON(std::string& out, const event& e);

// Appends `s` as a JSON string: quoted, with control characters, quotes,
// backslashes, <, >, &, U+2028 and U+2029 escaped, and each byte that starts
// no valid UTF-8 sequence written as \ufffd.
void appendJSONString(std::string& out, std::string_view s);

// Appends a finite number in the shortest form that reads back as the same
// double: plain notation from 1e-6 up to below 1e21, exponent notation outside.
void appendJSONNumber(std::string& out, double v);

// Appends the time in RFC 3339 form with a fraction only when it is not zero.
void appendRFC3339(std::string& out, const base::LocalTime& t);

}  // namespace trovel
