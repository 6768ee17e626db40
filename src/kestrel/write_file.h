// The write mode's test seam: WriteFile with a hook between the hash pass
// and the rewrite, where a test lets another process change the file.
#pragma once

#include <functional>
#include <string>

#include "zu/base/error.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

// WriteFile with `betweenPasses` called after the hash pass, while the file
// is locked and before it is opened for writing: where a test lets another
// process change the file.
base::Result<std::string> writeFileWith(const std::string& name, const std::string& id,
                                        const std::function<void()>& betweenPasses);

}  // namespace zu::kestrel
