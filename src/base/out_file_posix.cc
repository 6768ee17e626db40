// Written and streamed files on POSIX hosts: plain descriptors, rename(2)
// for the replacement, unlink(2) for removal, lstat(2) and readlink(2) for
// what a name is.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "base/file.h"
#include "base/out_file.h"

namespace zu::base {

namespace {

// The caller's errno arrives by value, so it is fixed before the text and path are built, which
// could change it.
Error Errno(const char* op, const std::string& name, int errnum) {
  return Error::Path(op, name, Error::New(SystemErrorText(errnum)));
}

// Returns -1 with errno set in both failure cases, a name with a NUL inside and a failed open, so
// callers build their error from errno either way.
int openPath(const std::string& path, int flags, mode_t mode = 0666) {
  if (path.find('\0') != std::string::npos) {  // would name another file
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    // Close-on-exec keeps this descriptor out of a program that the process starts while the file
    // is open.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The decimal descriptor number that is the whole of `s`.
std::optional<int> descriptorNumber(std::string_view s) {
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The end check rejects trailing text: "12" gives 12, while "12x" stops at the x and gives
  // nothing. A number too large for int sets ec, and "-1" parses but fails the sign test.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

struct OutputFile::Handle {
  int fd = -1;
};

OutputFile::OutputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

OutputFile::~OutputFile() {
  // A close failure is lost here, so a caller that must know whether the data arrived calls
  // Close() first.
  if (h_->fd >= 0) ::close(h_->fd);
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  int fd = openPath(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return Errno("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(h)));
}

Result<std::unique_ptr<OutputFile>> OutputFile::CreateNew(const std::string& path, bool ownerOnly) {
  // With O_EXCL an existing name fails with EEXIST, even if it is a dangling symlink. The process
  // umask can narrow either mode further.
  int fd = openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, ownerOnly ? 0600 : 0666);
  if (fd < 0) return Errno("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(h)));
}

Result<std::unique_ptr<OutputFile>> OutputFile::OpenDevice(const std::string& path) {
  // Without O_CREAT a missing name is an error, and O_NOCTTY stops a terminal from becoming the
  // controlling one. Opening a FIFO waits here until it has a reader.
  int fd = openPath(path, O_WRONLY | O_NOCTTY);
  if (fd < 0) return Errno("open", path, errno);
  struct stat st;
  // The check runs on the open descriptor, not the name, so it describes the very object that will
  // be written even if the name changes meanwhile.
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return Error::Path("open", path, Error::New("not a device or FIFO"));
  }
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(h)));
}

IoResult OutputFile::Write(std::string_view bytes) {
  if (h_->fd < 0) return {0, Errno("write", name_, EBADF)};
  size_t done = 0;
  while (done < bytes.size()) {
    // The system may accept fewer bytes than offered. If 4 of 10 are taken, the next turn offers
    // the remaining 6 from offset 4, and an error reports how many went out before it.
    ssize_t n = ::write(h_->fd, bytes.data() + done, std::min(bytes.size() - done, File::kMaxIo));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, Errno("write", name_, errno)};
    // Treated as an error because retrying a write that makes no progress could loop forever.
    if (n == 0) return {done, Errno("write", name_, EIO)};
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

Error OutputFile::Close() {
  if (h_->fd < 0) return Errno("close", name_, EBADF);
  int fd = h_->fd;
  // Cleared before the close, so that neither a second Close() nor the destructor closes a number
  // that may by then belong to another file.
  h_->fd = -1;
  // On Linux the descriptor is already released when close reports EINTR, so it counts as closed
  // and is not retried.
  if (::close(fd) < 0 && errno != EINTR) return Errno("close", name_, errno);
  return Error();
}

struct InputFile::Handle {
  int fd = -1;
};

InputFile::InputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

InputFile::~InputFile() {
  if (h_->fd >= 0) ::close(h_->fd);
}

Result<std::unique_ptr<InputFile>> InputFile::Open(const std::string& path) {
  int fd = openPath(path, O_RDONLY);
  if (fd < 0) return Errno("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<InputFile>(new InputFile(path, std::move(h)));
}

IoResult InputFile::Read(std::span<char> buf) {
  // Without this, a zero-length read would return 0 and be mistaken for the end of the file.
  if (buf.empty()) return {0, Error()};
  ssize_t n;
  do {
    n = ::read(h_->fd, buf.data(), std::min(buf.size(), File::kMaxIo));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, Errno("read", name_, errno)};
  if (n == 0) return {0, Eof()};
  return {static_cast<size_t>(n), Error()};
}

Error RenameOver(const std::string& from, const std::string& to) {
  // c_str() would end at the first NUL and rename a different file.
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Errno("rename", from, EINVAL);
  }
  // The switch is atomic, so others see either the old file or the new one under `to`. Both names
  // must be on one file system.
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename", from, errno);
  return Error();
}

Error RemoveFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Errno("remove", path, EINVAL);
  if (::unlink(path.c_str()) != 0) return Errno("remove", path, errno);
  return Error();
}

Result<NameKind> KindOfName(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Errno("stat", path, EINVAL);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // A path that runs through a regular file gives ENOTDIR instead and is returned as an error,
    // not as missing.
    if (errno == ENOENT) return NameKind::kMissing;
    return Errno("stat", path, errno);
  }
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return NameKind::kRegular;
    case S_IFDIR: return NameKind::kDirectory;
    case S_IFLNK: return NameKind::kSymlink;
    case S_IFCHR: return NameKind::kCharDevice;
    case S_IFIFO: return NameKind::kFifo;
    case S_IFBLK: return NameKind::kBlockDevice;
    case S_IFSOCK: return NameKind::kSocket;
    default: return NameKind::kOther;
  }
}

Result<std::string> ReadLink(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Errno("readlink", path, EINVAL);
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return Errno("readlink", path, errno);
    // readlink cuts a long target without saying so, so a completely filled buffer proves nothing.
    // A 256-byte target fills the first buffer and is read again with 512.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    // Doubling from 256 reaches 1 MiB after twelve steps; a target that fills even that is given
    // up.
    if (target.size() >= (size_t{1} << 20)) return Errno("readlink", path, ENAMETOOLONG);
    target.resize(target.size() * 2);
  }
}

std::optional<int> DescriptorOfName(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (std::string_view dir : {"/dev/fd/", "/proc/self/fd/"}) {
    // Judged by spelling alone: "/dev/fd/3" gives 3 whether or not descriptor 3 is open, and
    // "/dev/fd/" gives nothing.
    if (path.starts_with(dir)) return descriptorNumber(std::string_view(path).substr(dir.size()));
  }
  return std::nullopt;
}

std::string TempDirectory() {
  const char* dir = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. A set value is returned as it stands, without checking that
  // the directory exists.
  return dir && *dir ? dir : "/tmp";
}

}  // namespace zu::base
