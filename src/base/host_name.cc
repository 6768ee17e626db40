// The machine's name made fit for a report, shared by both hosts; the
// system's call is in host_name_posix.cc and host_name_win.cc.
#include "base/host_name.h"

namespace zu::base {

std::string HostNameOf(std::optional<std::string_view> raw) {
  if (!raw || raw->empty()) return "localhost";
  std::string name(*raw);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string HostName() {
  const std::optional<std::string> raw = host_internal::systemHostName();
  return raw ? HostNameOf(std::string_view(*raw)) : HostNameOf(std::nullopt);
}

}  // namespace zu::base
