// The causes that the write mode's refusals wrap, one for each error kind
// beside errKestrelMalformed: what KindOf recognises by identity.
#pragma once

#include "zu/base/error.h"
#include "zu/kestrel/error_kind.h"

namespace zu::kestrel {

extern const base::Error errNoBuildId;  // "no build ID to rewrite"
extern const base::Error errNoSlash;    // "build ID has no \"/\""
extern const base::Error errIdLength;   // "build ID length mismatch"
extern const base::Error errChanged;    // "file changed while it was being rewritten"

}  // namespace zu::kestrel
