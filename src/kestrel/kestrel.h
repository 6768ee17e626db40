// Reading build IDs: the one read operation the build-ID command calls,
// which recognises the file's layout and finds the ID in it.
#pragma once

#include <string>

#include "base/error.h"

namespace kestrel {

// A build ID (possibly empty) or the reason it could not be read.
using IdResult = base::Result<std::string>;

// Reads the build ID of the named file. A file without one gives an empty
// ID and no error. The file is closed before ReadFile returns.
IdResult ReadFile(const std::string& name);

}  // namespace kestrel
