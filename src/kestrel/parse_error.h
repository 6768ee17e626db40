// The errors the build-ID readers make themselves: "parse NAME: cause",
// and the one cause they share, "malformed object file".
#pragma once

#include <string>

#include "zu/base/error.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// "malformed object file": the one cause of the readers' own parse errors.
extern const base::Error errKestrelMalformed;

// "parse NAME: cause", which KindOf takes for a malformed file unless the
// cause is a failed read (a path error).
base::Error parseError(const std::string& name, base::Error cause);

// The failed read of a file that is not what its layout promises.
inline IdResult malformed(const std::string& name) { return parseError(name, errKestrelMalformed); }

}  // namespace zu::kestrel
