// Files on Windows: one handle per File, every read and write at an explicit
// offset, with the sequential position kept here rather than in the handle.
//
// ReadFile and WriteFile with an offset also move the handle's own file
// pointer, so that pointer is never used: Read reads at `pos` and advances
// it, ReadAt and WriteAt leave it alone, Seek only sets it. Names are UTF-8
// and reach CreateFileW as UTF-16. Failures carry the system's own message
// for the Win32 error ("open NAME: The system cannot find the file
// specified."); the texts this file makes itself ("negative offset", "file
// already closed") are the same on every host.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "base/file.h"
#include "base/win_text.h"

namespace zu::base {

struct File::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  int64_t pos = 0;  // the sequential position
};

namespace {

Error pathError(const char* op, const std::string& name, DWORD code) {
  return Error::Path(op, name, Error::New(win::errorText(code)));
}

// The lock of Lock: one byte at the largest offset, where no data can ever
// be. A lock on Windows also keeps every other handle from reading or
// writing the bytes it covers, those of this process included; a byte no
// read or write reaches makes it a lock between lockers only.
constexpr DWORD kLockOffsetLow = 0xfffffffe;
constexpr DWORD kLockOffsetHigh = 0x7fffffff;

OVERLAPPED overlappedAt(int64_t off) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(off));
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(off) >> 32);
  return ov;
}

// One read at `off` into buf (at most File::kMaxIo bytes). n == 0 without
// an error means the end of the file.
IoResult readOnce(HANDLE h, std::span<char> buf, int64_t off, const std::string& name) {
  // Nothing can be stored at or past the largest file offset.
  if (off == INT64_MAX) return {0, Error()};
  size_t want =
      std::min({buf.size(), File::kMaxIo, static_cast<size_t>(std::min<uint64_t>(INT64_MAX - off, SIZE_MAX))});
  OVERLAPPED ov = overlappedAt(off);
  DWORD n = 0;
  if (!ReadFile(h, buf.data(), static_cast<DWORD>(want), &n, &ov)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return {0, Error()};
    return {0, pathError("read", name, code)};
  }
  return {n, Error()};
}

Result<HANDLE> openHandle(const std::string& path, DWORD access) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return pathError("open", path, ERROR_INVALID_NAME);
  // Others may read, write, rename or delete the file meanwhile, as on POSIX
  // hosts; OPEN_EXISTING neither creates nor truncates.
  HANDLE h = CreateFileW(wpath->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("open", path, GetLastError());
  return h;
}

// The text form of a security identifier ("S-1-5-21-...").
Result<std::string> sidText(PSID sid, const std::string& name) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return pathError("stat", name, GetLastError());
  std::string out(text);
  LocalFree(text);
  return out;
}

}  // namespace

File::File(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

File::~File() {
  if (h_->h != INVALID_HANDLE_VALUE) CloseHandle(h_->h);
}

Result<std::unique_ptr<File>> File::OpenAs(const std::string& path, Access access) {
  DWORD rights = access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  auto opened = openHandle(path, rights);
  if (!opened) return opened.error();
  HANDLE h = opened.value();
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  std::unique_ptr<File> f(new File(path, std::move(handle)));
  // Pipes, sockets and consoles have no offsets to read at.
  if (GetFileType(h) != FILE_TYPE_DISK) return unseekable(path);
  return f;
}

Result<std::unique_ptr<File>> File::CreateNew(const std::string& path) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return pathError("create", path, ERROR_INVALID_NAME);
  // CREATE_NEW fails on any name that exists, a symbolic link included.
  HANDLE h = CreateFileW(wpath->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return pathError("create", path, GetLastError());
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  return std::unique_ptr<File>(new File(path, std::move(handle)));
}

Result<std::unique_ptr<File>> File::OpenRegularNoFollow(const std::string& path) {
  std::optional<std::wstring> wpath = win::widen(path);
  if (!wpath) return pathError("open", path, ERROR_INVALID_NAME);
  // The link itself, if the name is one, not what it points to.
  HANDLE h = CreateFileW(wpath->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return Error::Path("open", path, Error::Wrap(win::errorText(code), FileNotFound()));
    }
    return pathError("open", path, code);
  }
  auto handle = std::make_unique<Handle>();
  handle->h = h;
  std::unique_ptr<File> f(new File(path, std::move(handle)));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return pathError("open", path, GetLastError());
  if (GetFileType(h) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return notRegular(path);
  }
  return f;
}

IoResult File::Read(std::span<char> buf) {
  if (h_->h == INVALID_HANDLE_VALUE) return {0, closed("read", name_)};
  if (buf.empty()) return {0, Error()};
  IoResult r = readOnce(h_->h, buf, h_->pos, name_);
  if (r.err) return r;
  if (r.n == 0) return {0, Eof()};
  h_->pos += static_cast<int64_t>(r.n);
  return r;
}

IoResult File::ReadAt(std::span<char> buf, int64_t off) {
  if (h_->h == INVALID_HANDLE_VALUE) return {0, closed("read", name_)};
  if (off < 0) return {0, badOffset("read", name_)};
  size_t got = 0;
  while (got < buf.size()) {
    IoResult r = readOnce(h_->h, buf.subspan(got), off + static_cast<int64_t>(got), name_);
    if (r.err) return {got, r.err};
    if (r.n == 0) return {got, Eof()};
    got += r.n;
  }
  return {got, Error()};
}

IoResult File::WriteAt(std::string_view bytes, int64_t off) {
  if (h_->h == INVALID_HANDLE_VALUE) return {0, closed("write", name_)};
  if (off < 0) return {0, badOffset("write", name_)};
  if (bytes.size() > static_cast<uint64_t>(INT64_MAX - off)) {
    return {0, pathError("write", name_, ERROR_FILE_TOO_LARGE)};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, File::kMaxIo));
    OVERLAPPED ov = overlappedAt(off + static_cast<int64_t>(done));
    DWORD n = 0;
    if (!WriteFile(h_->h, bytes.data() + done, want, &n, &ov)) {
      return {done, pathError("write", name_, GetLastError())};
    }
    if (n == 0) return {done, pathError("write", name_, ERROR_WRITE_FAULT)};
    done += n;
  }
  return {done, Error()};
}

Error File::Seek(int64_t off) {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("seek", name_);
  if (off < 0) return badOffset("seek", name_);
  h_->pos = off;
  return Error();
}

Error File::Lock() {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("lock", name_);
  OVERLAPPED ov{};
  ov.Offset = kLockOffsetLow;
  ov.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(h_->h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) {
    return pathError("lock", name_, GetLastError());
  }
  return Error();
}

Result<FileIdentity> File::Identity() {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("stat", name_);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h_->h, &info)) return pathError("stat", name_, GetLastError());
  // The last write time of the content, and the change time that the basic
  // information adds, which also moves when attributes change.
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(h_->h, FileBasicInfo, &basic, sizeof basic)) {
    return pathError("stat", name_, GetLastError());
  }
  return FileIdentity{.device = info.dwVolumeSerialNumber,
                      .index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
                      .size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow),
                      .modified = basic.LastWriteTime.QuadPart,
                      .changed = basic.ChangeTime.QuadPart};
}

Error File::Sync() {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("sync", name_);
  if (!FlushFileBuffers(h_->h)) return pathError("sync", name_, GetLastError());
  return Error();
}

Result<std::string> File::Owner() {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("stat", name_);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc =
      GetSecurityInfo(h_->h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return pathError("stat", name_, rc);
  Result<std::string> text = sidText(owner, name_);
  LocalFree(sd);
  return text;
}

Error File::Close() {
  if (h_->h == INVALID_HANDLE_VALUE) return closed("close", name_);
  HANDLE h = h_->h;
  h_->h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return pathError("close", name_, GetLastError());
  return Error();
}

Result<std::string> CurrentUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Error::New("current user: " + win::errorText(GetLastError()));
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  if (size == 0 || !GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    const DWORD code = GetLastError();
    CloseHandle(token);
    return Error::New("current user: " + win::errorText(code));
  }
  CloseHandle(token);
  TOKEN_USER user;
  std::memcpy(&user, buf.data(), sizeof user);
  return sidText(user.User.Sid, "current user");
}

Error SyncDirectoryOf(const std::string&) { return Error(); }

}  // namespace zu::base
