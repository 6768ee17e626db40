// The XCOFF reader.
#include "objfile/xcoff.h"

namespace objfile {

base::Result<XcoffFile> XcoffFile::Open(base::ReaderAt& r, int64_t off, int64_t size) {
  return parse(Window(r, off, size));
}

base::Result<XcoffFile> XcoffFile::Parse(std::string_view data) { return parse(Window(data)); }

base::Result<XcoffFile> XcoffFile::parse(Window) {
  return {XcoffFile(), base::Error::New("XCOFF reader not written yet")};
}

base::Result<std::string> XcoffFile::Csect(std::string_view) const {
  return {std::string(), base::Error::New("no such csect")};
}

}  // namespace objfile
