// Choosing a reader: by the first eight bytes of a file for the archives,
// by the leading magic of the prefix buffer for executables.
#pragma once

#include <string>

#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// ReadBuildId's work over an open file whose read position is at offset 0;
// `name` appears only in error values.
IdResult readFrom(const std::string& name, base::ReadSeeker& f);

// An executable or any other file that is not an archive: fills the prefix
// buffer from the read position and passes it to the reader its magic names.
IdResult readBinary(const std::string& name, base::ReadSeeker& f);

}  // namespace zu::kestrel
