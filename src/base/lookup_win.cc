// The program lookup of Windows: PATHEXT and "path" from the environment
// (names in any case), and file kinds from the file attributes.
#include <windows.h>

#include "base/lookup.h"
#include "base/win_text.h"

namespace zu::base {
namespace {

// Environment names are case-insensitive here, which GetEnvironmentVariableW
// already honours ("path" finds "Path" and "PATH").
std::optional<std::string> hostEnv(const std::string& key) {
  std::optional<std::wstring> wkey = win::widen(key);
  if (!wkey || wkey->empty()) return std::nullopt;
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wkey->c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return win::narrow(value);
    }
    value.resize(n);  // n counts the terminator when the buffer was short
  }
}

FileKind probeHost(const std::string& path) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return FileKind::kMissing;
  DWORD attrs = GetFileAttributesW(wpath->c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    // Anything but absence (say, a denied directory) is left for
    // CreateProcessW to report with its own words.
    bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
                  code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
    return absent ? FileKind::kMissing : FileKind::kRegular;
  }
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory : FileKind::kRegular;
}

}  // namespace

Result<std::string> LookPath(const std::string& name) { return LookPathWindows(name, hostEnv, probeHost); }

}  // namespace zu::base
