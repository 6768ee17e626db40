// The machine's name on Windows: the DNS host name the system knows, or
// its NetBIOS name when it has none.
#include <windows.h>

#include "base/host_name.h"
#include "base/win_text.h"

namespace zu::base::host_internal {
namespace {

std::optional<std::string> nameOf(COMPUTER_NAME_FORMAT format) {
  DWORD n = 0;
  GetComputerNameExW(format, nullptr, &n);  // fails, telling the size with its NUL
  if (n == 0) return std::nullopt;
  std::wstring w(n, L'\0');
  if (!GetComputerNameExW(format, w.data(), &n)) return std::nullopt;
  w.resize(n);
  if (w.empty()) return std::nullopt;
  return win::narrow(w);
}

}  // namespace

std::optional<std::string> systemHostName() {
  if (auto name = nameOf(ComputerNameDnsHostname)) return name;
  return nameOf(ComputerNameNetBIOS);
}

}  // namespace zu::base::host_internal
