// The executable readers: build IDs from the notes of an ELF file and from
// the raw marker in a Mach-O file's first bytes or its __text section.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrel/kestrel.h"

namespace kestrel {

// Note segments read from the file are refused beyond this size: no note
// segment a linker writes comes anywhere near it.
inline constexpr uint64_t maxNoteSegment = 64 << 20;

// `data` is the prefix buffer of an ELF file (readSize bytes); its
// section count is zeroed in place before it is parsed.
IdResult readELF(const std::string& name, FileLike& f, std::span<char> data);

// `data` is the prefix buffer of a Mach-O file.
IdResult readMacho(const std::string& name, FileLike& f, std::string_view data);

}  // namespace kestrel
