// The build-ID library: read the build ID of a file, whatever its layout,
// and rewrite its content hash in place.
#pragma once

#include <string>

#include "zu/base/error.h"
#include "zu/base/export.h"

namespace zu::kestrel {

// A build ID (possibly empty) or the reason it could not be read.
using IdResult = base::Result<std::string>;

// Reads the build ID of the named file. A file without one gives an empty
// ID and no error. The file is closed before ReadFile returns.
ZU_API IdResult ReadFile(const std::string& name);

// Replaces the content part of the build ID of the file `name` (the part
// after the last "/") by the hash of the file's content, in place, and
// returns the new ID. `id` is the ID that ReadFile returned; an empty one or
// one without "/" is refused before the file is opened.
//
// The file is locked (an exclusive advisory lock on the open for reading)
// from before its ID is read again until the rewrite is done, so a second
// run on the same file waits for the first and then rewrites the ID the
// first one left, which changes nothing. It is opened for writing only when
// the new ID has the old one's length and occurs somewhere; before anything
// is written, the open for writing must be the file that was hashed (same
// file, same size) and every occurrence must still hold the old ID.
ZU_API base::Result<std::string> WriteFile(const std::string& name, const std::string& id);

}  // namespace zu::kestrel
