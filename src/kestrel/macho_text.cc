// The Mach-O reader of build IDs: the raw marker in the file's first bytes,
// or else in the first bytes of its __text section.
#include "kestrel/macho_text.h"

#include <algorithm>

#include "kestrel/marker.h"
#include "kestrel/parse_error.h"
#include "objfile/macho.h"

namespace zu::kestrel {

IdResult readMacho(const std::string& name, base::ReaderAt& f, std::string_view data) {
  IdResult raw = readRaw(name, data);
  if (!raw.err && !raw.value.empty()) return raw;

  base::Result<objfile::MachoFile> macho = objfile::MachoFile::Parse(f);
  if (macho.err) return parseError(name, macho.err);
  const objfile::MachoSection* text = macho.value.Section("__text");
  if (text == nullptr) {
    return parseError(name, base::Error::New("cannot find __text section"));
  }
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(text->size, readSize)), '\0');
  base::IoResult r = f.ReadAt(bytes, text->offset);
  if (r.err) return r.err;
  return readRaw(name, bytes);
}

}  // namespace zu::kestrel
