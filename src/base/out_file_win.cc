// Written and streamed files on Windows: handles opened through the UTF-16
// name, MoveFileExW for the replacement and DeleteFileW for removal.
#include <windows.h>

#include <algorithm>

#include "base/file.h"
#include "base/out_file.h"
#include "base/win_text.h"

namespace zu::base {

namespace {

// Takes the code as an argument so that callers fetch GetLastError before any other call can
// replace it.
Error Win32(const char* op, const std::string& name, DWORD code) {
  return Error::Path(op, name, Error::New(win::errorText(code)));
}

// A name that cannot be widened fails here without reaching the system. The null security
// attributes keep the handle from being inherited by child processes. Sharing delete access lets
// others rename or remove the file while it is open.
Result<HANDLE> openPath(const std::string& path, DWORD access, DWORD disposition) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return Win32("open", path, ERROR_INVALID_NAME);
  HANDLE h = CreateFileW(wpath->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Win32("open", path, GetLastError());
  return h;
}

}  // namespace

// The empty value is INVALID_HANDLE_VALUE, not null, because that is what CreateFileW returns on
// failure. The struct closes nothing itself; OutputFile does.
struct OutputFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
};

OutputFile::OutputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

OutputFile::~OutputFile() {
  if (h_->h != INVALID_HANDLE_VALUE) CloseHandle(h_->h);
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  // CREATE_ALWAYS makes a new file or empties the existing one, like O_CREAT with O_TRUNC on
  // POSIX.
  auto opened = openPath(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!opened) return opened.error();
  HANDLE h = opened.value();
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(handle)));
}

IoResult OutputFile::Write(std::string_view bytes) {
  if (h_->h == INVALID_HANDLE_VALUE) return {0, Win32("write", name_, ERROR_INVALID_HANDLE)};
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // The minimum is taken in size_t, before the cast: a remainder of exactly 4 GiB cast first
    // would become 0.
    DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, File::kMaxIo));
    if (!WriteFile(h_->h, bytes.data() + done, want, &n, nullptr)) {
      return {done, Win32("write", name_, GetLastError())};
    }
    // A success that wrote nothing is turned into an error, since done would not advance and the
    // loop would not end.
    if (n == 0) return {done, Win32("write", name_, ERROR_WRITE_FAULT)};
    done += n;
  }
  return {done, Error()};
}

Error OutputFile::Close() {
  if (h_->h == INVALID_HANDLE_VALUE) return Win32("close", name_, ERROR_INVALID_HANDLE);
  HANDLE h = h_->h;
  // Marked closed before CloseHandle, even if that fails, so the handle is never closed twice and
  // a later Write gets ERROR_INVALID_HANDLE.
  h_->h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return Win32("close", name_, GetLastError());
  return Error();
}

struct InputFile::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
};

InputFile::InputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

InputFile::~InputFile() {
  if (h_->h != INVALID_HANDLE_VALUE) CloseHandle(h_->h);
}

Result<std::unique_ptr<InputFile>> InputFile::Open(const std::string& path) {
  auto opened = openPath(path, GENERIC_READ, OPEN_EXISTING);
  if (!opened) return opened.error();
  HANDLE h = opened.value();
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  return std::unique_ptr<InputFile>(new InputFile(path, std::move(handle)));
}

IoResult InputFile::Read(std::span<char> buf) {
  // Keeps an empty buffer from looking like the end of the file, as ReadFile would succeed with n
  // at 0.
  if (buf.empty()) return {0, Error()};
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min(buf.size(), File::kMaxIo));
  if (!ReadFile(h_->h, buf.data(), want, &n, nullptr)) {
    DWORD code = GetLastError();
    // A pipe whose writer has closed its end fails with ERROR_BROKEN_PIPE, which is its normal end
    // and not a read error. A regular file at its end instead succeeds with n at 0, handled below.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, Eof()};
    return {0, Win32("read", name_, code)};
  }
  if (n == 0) return {0, Eof()};
  return {n, Error()};
}

Error RenameOver(const std::string& from, const std::string& to) {
  std::optional<std::wstring> wfrom = win::widen(from), wto = win::widen(to);
  // Either name may be the bad one, but the error names from in both cases, as the header
  // promises.
  if (!wfrom || !wto) return Win32("rename", from, ERROR_INVALID_NAME);
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
  // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails and does not become a
  // copy that readers could see half done. MOVEFILE_WRITE_THROUGH holds the return until the move
  // has reached the disk.
  if (!MoveFileExW(wfrom->c_str(), wto->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Win32("rename", from, GetLastError());
  }
  return Error();
}

Error RemoveFile(const std::string& path) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return Win32("remove", path, ERROR_INVALID_NAME);
  // Files opened through openPath share delete access, so this can succeed while one is still
  // open; the data then lasts until the last handle is closed.
  if (!DeleteFileW(wpath->c_str())) return Win32("remove", path, GetLastError());
  return Error();
}

}  // namespace zu::base
