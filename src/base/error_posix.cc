// The system's error texts on POSIX hosts: strerror_r, in whichever of its
// two forms the C library offers.
#include <string.h>

#include <string>

#include "zu/base/error.h"

namespace zu::base {

namespace {

// glibc's strerror_r returns the text; the XSI form fills the buffer.
[[maybe_unused]] const char* pickText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* pickText(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }

}  // namespace

std::string SystemErrorText(int errnum) {
  char buf[256] = {};
  const char* text = pickText(strerror_r(errnum, buf, sizeof buf), buf);
  if (text == nullptr || *text == '\0') return "errno " + std::to_string(errnum);
  return text;
}

}  // namespace zu::base
