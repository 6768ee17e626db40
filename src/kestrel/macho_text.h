// The Mach-O reader of build IDs: the raw marker in the first bytes of the
// file or of its __text section.
#pragma once

#include <string>
#include <string_view>

#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// `data` is the prefix buffer of the Mach-O file `f`. A marker with an ID in
// it decides; otherwise the load commands are parsed and the first readSize
// bytes of the first __text section scanned.
IdResult readMacho(const std::string& name, base::ReaderAt& f, std::string_view data);

}  // namespace zu::kestrel
