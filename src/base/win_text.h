// Windows helpers shared by the host files: UTF-8 <-> UTF-16 conversion of
// names and arguments, and the system's text for a Win32 error code.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zu::base::win {

// The UTF-16 form of a UTF-8 string; nullopt when `s` is not valid UTF-8 or
// holds a NUL (a name that cannot reach the system unchanged).
inline std::optional<std::wstring> widen(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// The UTF-8 form of a UTF-16 string; an unpaired surrogate becomes U+FFFD.
inline std::string narrow(std::wstring_view w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// The system's message for a Win32 error code, in English where the system
// has it, without the trailing line break ("The system cannot find the file
// specified."); "Win32 error N" when there is no text.
inline std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = 0;
  const DWORD langs[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
  for (DWORD lang : langs) {
    n = FormatMessageW(flags, nullptr, code, lang, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n != 0) break;
  }
  std::wstring_view text(buf != nullptr ? buf : L"", n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string out = narrow(text);
  if (buf != nullptr) LocalFree(buf);
  if (out.empty()) out = "Win32 error " + std::to_string(code);
  return out;
}

// A handle closed when its owner goes; INVALID_HANDLE_VALUE and null are
// both "no handle".
class ownedHandle {
 public:
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : h_(h) {}
  ~ownedHandle() { reset(); }
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace zu::base::win

#endif  // _WIN32
