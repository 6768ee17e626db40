// The package name of a program run without -p, from its file name.
#include "report/program_package.h"

namespace zu::report {

std::string PackageOfProgram(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view ending : {".exe", ".test"}) {
    if (name.size() > ending.size() && name.ends_with(ending)) name.remove_suffix(ending.size());
  }
  return std::string(name);
}

}  // namespace zu::report
