// Telling the file formats apart by their first bytes: the one place where
// the magics of the archives, ELF, Mach-O and XCOFF are written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objfile/endian.h"

namespace zu::objfile {

inline constexpr std::string_view kArchiveMagic = "!<arch>\n";     // the common ar layout
inline constexpr std::string_view kBigArchiveMagic = "<bigaf>\n";  // the AIX big archive
inline constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";
// Mach-O magics: 32-bit and 64-bit, big-endian and little-endian.
inline constexpr std::array<std::string_view, 4> machoPrefixes = {"\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf",
                                                                  "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"};
// An XCOFF file header's f_magic, big-endian like the rest of the file.
inline constexpr uint16_t kXcoffMagic32 = 0x1DF;
inline constexpr uint16_t kXcoffMagic64 = 0x1F7;

// No magic is longer: a prefix of this many bytes is all Identify needs.
inline constexpr size_t kMagicSize = 8;

enum class Format { kUnknown, kArchive, kBigArchive, kElf, kMacho, kXcoff };

// What the first bytes of a file say about it. The Mach-O and XCOFF magics
// also give the width and the byte order; an ELF file gives them in the
// identification bytes after its magic, which the ELF reader checks. For
// the other formats `is64` and `order` keep their defaults.
struct Identity {
  Format format = Format::kUnknown;
  bool is64 = false;
  ByteOrder order = ByteOrder::kLittle;
};

// The format whose whole magic `prefix` starts with; kUnknown for none,
// and for a prefix that holds only a part of a magic.
Identity Identify(std::string_view prefix);

}  // namespace zu::objfile
