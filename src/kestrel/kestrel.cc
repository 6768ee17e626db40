// Reading build IDs: by name (the file is opened, handed to the dispatch and
// closed again on every path), from an open file and from memory.
#include "zu/kestrel/kestrel.h"

#include <memory>

#include "base/file.h"
#include "kestrel/dispatch.h"
#include "kestrel/memory_reader.h"

namespace zu::kestrel {

IdResult ReadBuildId(const std::string& name) {
  base::Result<std::unique_ptr<base::File>> opened = base::File::Open(name);
  if (!opened.ok()) return opened.error();
  IdResult id = readFrom(name, *opened.value());
  (void)opened.value()->Close();  // a failed close changes nothing in the result
  return id;
}

IdResult ReadBuildIdFrom(base::ReadSeeker& file, const std::string& name) {
  if (base::Error err = file.Seek(0)) return err;
  return readFrom(name, file);
}

IdResult ReadBuildIdFromMemory(std::string_view bytes, const std::string& name) {
  memoryReader r(bytes);
  return readFrom(name, r);
}

}  // namespace zu::kestrel
