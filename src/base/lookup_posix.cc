// The program lookup of POSIX hosts: PATH from the environment, and file
// kinds from stat.
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/lookup.h"

namespace zu::base {
namespace {

FileKind probeHost(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // Anything but absence (a permission problem, a loop of links) is left
    // for exec to report with its own words.
    return errno == ENOENT || errno == ENOTDIR ? FileKind::kMissing : FileKind::kRegular;
  }
  if (S_ISDIR(st.st_mode)) return FileKind::kDirectory;
  return (st.st_mode & 0111) != 0 ? FileKind::kExecutable : FileKind::kRegular;
}

std::optional<std::string> hostEnv(const std::string& key) {
  const char* v = ::getenv(key.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace

Result<std::string> LookPath(const std::string& name) { return LookPathPosix(name, hostEnv, probeHost); }

}  // namespace zu::base
