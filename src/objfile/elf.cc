// The ELF reader.
#include "objfile/elf.h"

namespace objfile {

base::Result<ElfFile> ElfFile::Parse(std::string_view data) { return parse(Window(data), false); }

base::Result<ElfFile> ElfFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size), true);
}

base::Result<ElfFile> ElfFile::parse(Window, bool) {
  return {ElfFile(), base::Error::New("ELF reader not written yet")};
}

const ElfSection* ElfFile::Section(std::string_view name) const {
  for (const ElfSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

base::Result<std::string> ElfFile::SectionData(const ElfSection&) const {
  return {std::string(), base::Error::New("ELF reader not written yet")};
}

}  // namespace objfile
