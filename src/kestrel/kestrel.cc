// Reading build IDs: ReadFile opens the file, hands it to the dispatch and
// closes it again on every path.
#include "zu/kestrel/kestrel.h"

#include <memory>

#include "base/file.h"
#include "kestrel/dispatch.h"

namespace zu::kestrel {

IdResult ReadFile(const std::string& name) {
  base::Result<std::unique_ptr<base::File>> opened = base::File::Open(name);
  if (opened.err) return opened.err;
  IdResult id = readFrom(name, *opened.value);
  (void)opened.value->Close();  // a failed close changes nothing in the result
  return id;
}

}  // namespace zu::kestrel
