// Choosing a reader: the archive magics of the first eight bytes, then the
// executable magics of the prefix buffer, and the raw scan for the rest.
#include "kestrel/dispatch.h"

#include "kestrel/archive.h"
#include "kestrel/elf_note.h"
#include "kestrel/macho_text.h"
#include "kestrel/marker.h"

namespace zu::kestrel {

namespace {

constexpr std::string_view arMagic = "!<arch>\n";
constexpr std::string_view bigMagic = "<bigaf>\n";

}  // namespace

IdResult readFrom(const std::string& name, base::ReadSeeker& f) {
  char magic[8];
  base::IoResult r = f.ReadAt(magic, 0);
  if (r.err) return r.err;
  std::string_view m(magic, sizeof magic);
  if (m == arMagic) return readPackageArchive(name, f);
  if (m == bigMagic) return readBigArchive(name, f);
  return readBinary(name, f);
}

IdResult readBinary(const std::string& name, base::ReadSeeker& f) {
  std::string prefix(readSize, '\0');
  base::IoResult r = base::ReadFull(f, prefix);
  if (r.err && !r.err.Is(base::UnexpectedEof())) return r.err;

  std::string_view data = prefix;
  if (data.starts_with(elfPrefix)) return readELF(name, f, data, r.n);
  for (std::string_view magic : machoPrefixes) {
    if (data.starts_with(magic)) return readMacho(name, f, data);
  }
  return readRaw(name, data);
}

}  // namespace zu::kestrel
