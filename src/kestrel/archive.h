// The archive readers of build IDs: the package archive's header lines, the
// ar archive's ID member and the AIX big archive's ID member.
#pragma once

#include <string>
#include <string_view>

#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// The header lines of a package archive after the archive magic.
inline constexpr std::string_view pkgdef = "__.PKGDEF";
inline constexpr std::string_view zuobject = "zu object ";
inline constexpr std::string_view idLinePrefix = "build id ";

// An ar archive whose read position is at offset 0: a package archive
// carries its ID in the header lines of its first member; any other is
// walked as an object archive.
IdResult readPackageArchive(const std::string& name, base::ReadSeeker& f);

// The member walk of an ar archive, and the member chain of an AIX big
// archive; `f` may be at any read position.
IdResult readObjectArchive(const std::string& name, base::ReadSeeker& f);
IdResult readBigArchive(const std::string& name, base::ReadSeeker& f);

}  // namespace zu::kestrel
