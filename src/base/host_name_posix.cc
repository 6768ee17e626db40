// The machine's name on POSIX hosts: gethostname, and uname's node name
// when that fails.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "base/host_name.h"

namespace zu::base::host_internal {

std::optional<std::string> systemHostName() {
  // POSIX leaves a truncated name without its NUL: the buffer has room for
  // one more byte than the call is told of.
  char buf[256 + 1] = {};
  if (gethostname(buf, sizeof buf - 1) == 0) {
    buf[sizeof buf - 1] = '\0';
    if (buf[0] != '\0') return std::string(buf, strnlen(buf, sizeof buf));
  }
  utsname u{};
  if (uname(&u) == 0 && u.nodename[0] != '\0') return std::string(u.nodename, strnlen(u.nodename, sizeof u.nodename));
  return std::nullopt;
}

}  // namespace zu::base::host_internal
