// The write mode as one operation: hash a file with its build ID blanked,
// and write the new ID over every occurrence, with the file locked against
// other writers of the ID and checked to be the file that was hashed.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace kestrel {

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
base::Result<std::string> WriteFile(const std::string& name, const std::string& id);

// WriteFile with `betweenPasses` called after the hash pass, while the file
// is locked and before it is opened for writing: where a test lets another
// process change the file.
base::Result<std::string> writeFileWith(const std::string& name, const std::string& id,
                                        const std::function<void()>& betweenPasses);

}  // namespace kestrel
