// The C library's error texts on Windows, where strerror keeps its text per
// thread.
#include <cstring>
#include <string>

#include "zu/base/error.h"

namespace zu::base {

std::string SystemErrorText(int errnum) {
  const char* text = std::strerror(errnum);
  if (text == nullptr || *text == '\0') return "errno " + std::to_string(errnum);
  return text;
}

}  // namespace zu::base
