// The Mach-O reader of build IDs: the raw marker in the file's first bytes,
// or else in the first bytes of its __text section.
#include "kestrel/macho_text.h"

#include <algorithm>
#include <optional>

#include "kestrel/marker.h"
#include "kestrel/parse_error.h"
#include "objfile/macho.h"

namespace zu::kestrel {

IdResult readMacho(const std::string& name, base::ReaderAt& f, std::string_view data) {
  IdResult raw = readRaw(name, data);
  if (raw.ok() && !raw.value().empty()) return raw;

  base::Result<std::optional<objfile::MachoSection>> text = objfile::MachoFile::FindSection(f, "__text");
  if (!text.ok()) return parseError(name, text.error());
  if (!text.value()) {
    return parseError(name, base::Error::New("cannot find __text section"));
  }
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(text.value()->size, readSize)), '\0');
  base::IoResult r = f.ReadAt(bytes, text.value()->offset);
  if (r.err) return r.err;
  return readRaw(name, bytes);
}

}  // namespace zu::kestrel
