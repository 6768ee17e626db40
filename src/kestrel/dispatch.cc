// Choosing a reader: the archive magics of the first eight bytes, then the
// executable magics of the prefix buffer, and the raw scan for the rest.
#include "kestrel/dispatch.h"

#include "base/stream_read.h"
#include "kestrel/archive.h"
#include "kestrel/elf_note.h"
#include "kestrel/macho_text.h"
#include "kestrel/marker.h"
#include "objfile/identify.h"

namespace zu::kestrel {

IdResult readFrom(const std::string& name, base::ReadSeeker& f) {
  char magic[objfile::kMagicSize];
  base::IoResult r = f.ReadAt(magic, 0);
  if (r.err) return r.err;
  objfile::Format format = objfile::Identify(std::string_view(magic, sizeof magic)).format;
  if (format == objfile::Format::kArchive) return readPackageArchive(name, f);
  if (format == objfile::Format::kBigArchive) return readBigArchive(name, f);
  return readBinary(name, f);
}

IdResult readBinary(const std::string& name, base::ReadSeeker& f) {
  std::string prefix(readSize, '\0');
  base::IoResult r = base::ReadFull(f, prefix);
  if (r.err && !r.err.Is(base::UnexpectedEof())) return r.err;

  std::string_view data = prefix;
  objfile::Format format = objfile::Identify(data).format;
  if (format == objfile::Format::kElf) return readELF(name, f, data, r.n);
  if (format == objfile::Format::kMacho) return readMacho(name, f, data);
  return readRaw(name, data);
}

}  // namespace zu::kestrel
