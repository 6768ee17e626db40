// Decoding the quoted string literals that build IDs are stored as:
// double-quoted with escapes, back-quoted raw, and single-quoted characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zu::kestrel {

// Decodes `text`, which must be exactly one quoted literal and nothing more.
// Returns the decoded bytes, or nothing when the text is not a valid literal.
std::optional<std::string> unquote(std::string_view text);

}  // namespace zu::kestrel
