// Written and streamed files on Windows: handles opened through the UTF-16
// name, MoveFileExW for the replacement, DeleteFileW for removal, and the
// file attributes and the device names for what a name is.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "base/file.h"
#include "base/out_file.h"
#include "base/win_text.h"

namespace zu::base {

namespace {

// `code` is taken by value, so GetLastError() is read before the work of building the message can
// replace it.
Error Win32(const char* op, const std::string& name, DWORD code) {
  return Error::Path(op, name, Error::New(win::errorText(code)));
}

// Whether `path` is one of the device names a report may be written to:
// the console and the null device.
bool deviceName(const std::string& path) {
  std::string n;
  // The cast matters because toupper is undefined for negative values, which bytes above 127 can
  // be where char is signed.
  for (char c : path) n.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // Drops the four characters of the device prefix, so "\\.\nul" and "nul" both compare as "NUL".
  if (n.starts_with("\\\\.\\")) n.erase(0, 4);
  return n == "NUL" || n == "CON" || n == "CONOUT$";
}

Result<HANDLE> openPath(const std::string& path, DWORD access, DWORD disposition) {
  std::optional<std::wstring> wpath = win::widen(path);
  // A name that cannot be widened is reported as an invalid name before the system is asked.
  if (!wpath) return Win32("open", path, ERROR_INVALID_NAME);
  // Full sharing lets others read, write or delete the file while it is held here. The null
  // security attributes keep the handle from being inherited by child processes.
  HANDLE h = CreateFileW(wpath->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Win32("open", path, GetLastError());
  return h;
}

}  // namespace

struct OutputFile::Handle {
  // CreateFileW signals failure with this value rather than null, so it also serves as the mark
  // for "closed".
  HANDLE h = INVALID_HANDLE_VALUE;
};

OutputFile::OutputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

OutputFile::~OutputFile() {
  // As on POSIX, a failure at this point goes unreported; Close() is the way to learn of one.
  if (h_->h != INVALID_HANDLE_VALUE) CloseHandle(h_->h);
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  // CREATE_ALWAYS empties an existing file, matching O_CREAT with O_TRUNC.
  auto opened = openPath(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (!opened) return opened.error();
  HANDLE h = opened.value();
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(handle)));
}

Result<std::unique_ptr<OutputFile>> OutputFile::CreateNew(const std::string& path, bool ownerOnly) {
  (void)ownerOnly;  // a new file takes its directory's access rules
  // CREATE_NEW fails if the name exists, so a file already there is left untouched.
  auto opened = openPath(path, GENERIC_WRITE, CREATE_NEW);
  if (!opened) return opened.error();
  auto handle = std::make_unique<Handle>();
  handle->h = opened.value();
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(handle)));
}

Result<std::unique_ptr<OutputFile>> OutputFile::OpenDevice(const std::string& path) {
  auto opened = openPath(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!opened) return opened.error();
  auto handle = std::make_unique<Handle>();
  handle->h = opened.value();
  // Asked of the open handle, not the name. A regular file reports the disk type and is refused,
  // as is a handle whose type cannot be determined.
  const DWORD type = GetFileType(handle->h);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    CloseHandle(handle->h);
    return Error::Path("open", path, Error::New("not a device or FIFO"));
  }
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(handle)));
}

IoResult OutputFile::Write(std::string_view bytes) {
  if (h_->h == INVALID_HANDLE_VALUE) return {0, Win32("write", name_, ERROR_INVALID_HANDLE)};
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    // The cap comes before the cast because DWORD has 32 bits: an uncapped 4 GiB would narrow to
    // 0.
    DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, File::kMaxIo));
    if (!WriteFile(h_->h, bytes.data() + done, want, &n, nullptr)) {
      return {done, Win32("write", name_, GetLastError())};
    }
    // WriteFile can succeed having written nothing; without this exit the loop might not end.
    if (n == 0) return {done, Win32("write", name_, ERROR_WRITE_FAULT)};
    done += n;
  }
  return {done, Error()};
}

Error OutputFile::Close() {
  if (h_->h == INVALID_HANDLE_VALUE) return Win32("close", name_, ERROR_INVALID_HANDLE);
  HANDLE h = h_->h;
  // Marked closed before the call, so even a failed CloseHandle is not tried again by the
  // destructor.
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
  // Keeps an empty buffer from looking like the end of the file, since n would stay 0 below.
  if (buf.empty()) return {0, Error()};
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min(buf.size(), File::kMaxIo));
  if (!ReadFile(h_->h, buf.data(), want, &n, nullptr)) {
    DWORD code = GetLastError();
    // When the last writer of a pipe has gone, ReadFile fails with ERROR_BROKEN_PIPE. For a reader
    // that is the ordinary end of the data, so it becomes Eof().
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, Eof()};
    return {0, Win32("read", name_, code)};
  }
  // At the end of a disk file ReadFile succeeds with 0 bytes, the other way an end shows itself.
  if (n == 0) return {0, Eof()};
  return {n, Error()};
}

Error RenameOver(const std::string& from, const std::string& to) {
  std::optional<std::wstring> wfrom = win::widen(from), wto = win::widen(to);
  if (!wfrom || !wto) return Win32("rename", from, ERROR_INVALID_NAME);
  // Copying is not among the flags, so a move to another volume fails instead of becoming a slow,
  // non-atomic copy. Write-through delays the return until the move has reached the disk.
  if (!MoveFileExW(wfrom->c_str(), wto->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Win32("rename", from, GetLastError());
  }
  return Error();
}

Error RemoveFile(const std::string& path) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return Win32("remove", path, ERROR_INVALID_NAME);
  if (!DeleteFileW(wpath->c_str())) return Win32("remove", path, GetLastError());
  return Error();
}

Result<NameKind> KindOfName(const std::string& path) {
  // Device names are settled by spelling first, before the file system is asked about them.
  if (deviceName(path)) return NameKind::kCharDevice;
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return Win32("stat", path, ERROR_INVALID_NAME);
  const DWORD attrs = GetFileAttributesW(wpath->c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    // Two codes mean missing: the last component is absent, or a directory on the way to it is.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return NameKind::kMissing;
    return Win32("stat", path, code);
  }
  // With just the directory bit examined, a name that has attributes is either kDirectory or
  // kRegular; kSymlink is not reported on this host.
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? NameKind::kDirectory : NameKind::kRegular;
}

// Fails for every path, which fits KindOfName above not reporting symlinks here.
Result<std::string> ReadLink(const std::string& path) { return Win32("readlink", path, ERROR_NOT_SUPPORTED); }

std::optional<int> DescriptorOfName(const std::string&) { return std::nullopt; }

std::string TempDirectory() {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // On success n is the length without the terminator, at most MAX_PATH in this buffer. A larger n
  // is the size that would have been needed, and 0 is a failure; both fall back to the current
  // directory.
  if (n == 0 || n > MAX_PATH) return ".";
  std::string dir = win::narrow(std::wstring_view(buf, n));
  if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

}  // namespace zu::base
