// Choosing a reader: by the first eight bytes of a file for the archives,
// by the leading magic of the prefix buffer for executables.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

inline constexpr std::string_view elfPrefix =
    "\x7f"
    "ELF";
// Mach-O magics: 32-bit and 64-bit, big-endian and little-endian.
inline constexpr std::array<std::string_view, 4> machoPrefixes = {"\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf",
                                                                  "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"};

// ReadFile's work over an open file whose read position is at offset 0;
// `name` appears only in error values.
IdResult readFrom(const std::string& name, base::ReadSeeker& f);

// An executable or any other file that is not an archive: fills the prefix
// buffer from the read position and passes it to the reader its magic names.
IdResult readBinary(const std::string& name, base::ReadSeeker& f);

}  // namespace zu::kestrel
