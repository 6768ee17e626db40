// What files share on every host: the texts of the failures the file code
// detects itself rather than the system.
#include "base/file.h"

namespace zu::base {

Error File::closed(const char* op, const std::string& name) {
  return Error::Path(op, name, Error::New("file already closed"));
}

Error File::badOffset(const char* op, const std::string& name) {
  return Error::Path(op, name, Error::New("negative offset"));
}

const Error& FileNotFound() {
  static const Error err = Error::New("no such file");
  return err;
}

Error File::unseekable(const std::string& name) {
  return Error::Path("open", name,
                     Error::New("not a file that can be read at an offset (a pipe, FIFO, socket or terminal)"));
}

Error File::notRegular(const std::string& name) { return Error::Path("open", name, Error::New("not a regular file")); }

}  // namespace zu::base
