// The raw marker scan: a build ID written as a double-quoted literal between
// two fixed byte strings, found in the first bytes of a file or a section.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// How many bytes of an executable are scanned for a marker: the length of
// its prefix buffer, and the cap on the Mach-O text read.
inline constexpr size_t readSize = 32768;

// The ID stands between these two, its quotes shared with them.
inline constexpr std::string_view zuBuildPrefix{"\xff Zu build ID: \"", 16};
inline constexpr std::string_view zuBuildEnd{"\"\n \xff", 4};

// The ID of the first marker in `data`; touches no file. No marker gives an
// empty ID, a marker without its end or whose text does not decode a parse
// error naming `name`.
IdResult readRaw(const std::string& name, std::string_view data);

}  // namespace zu::kestrel
