// The numbers of archive header fields: decimal fields, and integer literals
// whose base follows their prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zu::kestrel {

// A header field holding a decimal number: white space is removed from both
// ends, then an optional sign and one or more decimal digits must remain.
// The value must fit in a signed integer of `bits` bits (32 or 64).
std::optional<int64_t> parseDecimal(std::string_view field, int bits = 64);

// A header field holding an integer literal whose base follows its prefix
// (0x, 0o, 0b, or a bare leading 0 for octal), with an optional sign and
// underscores between digits or after a base prefix. White space is removed
// from both ends first; the value must fit in a signed 64-bit integer.
std::optional<int64_t> parsePrefixed(std::string_view field);

}  // namespace zu::kestrel
