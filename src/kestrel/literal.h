// Decoding the texts that build IDs are stored as: quoted string literals
// (double-, back- and single-quoted) and the numbers of archive header fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zu::kestrel {

// Decodes `text`, which must be exactly one quoted literal and nothing more.
// Returns the decoded bytes, or nothing when the text is not a valid literal.
std::optional<std::string> unquote(std::string_view text);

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
