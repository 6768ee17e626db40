// The Mach-O reader.
#include "objfile/macho.h"

namespace objfile {

base::Result<MachoFile> MachoFile::Parse(base::ReaderAt&) {
  return {MachoFile(), base::Error::New("Mach-O reader not written yet")};
}

const MachoSection* MachoFile::Section(std::string_view name) const {
  for (const MachoSection& s : sections_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

const MachoSegment* MachoFile::Segment(std::string_view name) const {
  for (const MachoSegment& s : segments_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace objfile
