// The ELF reader of build IDs: the toolchain's own note, or failing that the
// GNU build-ID note, from the note segments of an executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// Owners of the ELF notes that carry an ID.
inline constexpr std::string_view elfZuNote{"Zu\0\0", 4};
inline constexpr std::string_view elfGNUNote{"GNU\0", 4};

// Note segments read from the file are refused beyond this size: no note
// segment a linker writes comes anywhere near it.
inline constexpr uint64_t maxNoteSegment = 64 << 20;

// `data` is the prefix buffer of the ELF file `f`: its first bytes, of
// which `fileBytes` came from the file and the rest are zero. Note segments
// that end inside it are taken from it; the others are read from `f`,
// whose read position moves. A note whose value would hold zero fill gives
// UnexpectedEof(), as a segment cut short by the end of the file does.
// Overlapping segments read from the file are refused once they would cost
// more than twice the bytes up to the furthest end among them.
IdResult readELF(const std::string& name, base::ReadSeeker& f, std::string_view data, uint64_t fileBytes);

}  // namespace zu::kestrel
