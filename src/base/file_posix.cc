// Files on POSIX hosts: one descriptor per File, positioned reads and writes
// through pread/pwrite so the sequential position never moves behind a caller.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "base/file.h"

namespace zu::base {

// Carries out file operations as system calls on a descriptor and reports failures as Errors with
// the operation, the path and the system's text. A File owns a Handle with its descriptor; -1
// there means closed, and the methods test for it before any system call. Read and Seek share the
// kernel's file position, while ReadAt and WriteAt pass their own offsets. Waits that a signal
// cuts short (EINTR) are started again. Offsets are int64_t and reach the kernel as off_t, so a
// narrower off_t would cut them.
static_assert(sizeof(off_t) == 8, "files need 64-bit offsets");

struct File::Handle {
  int fd = -1;
};

namespace {

Error pathError(const char* op, const std::string& name, int errnum) {
  return Error::Path(op, name, Error::New(SystemErrorText(errnum)));
}

// Whether [off, off + len) lies inside the range of file offsets.
bool offsetFits(int64_t off, size_t len) { return off >= 0 && len <= static_cast<uint64_t>(INT64_MAX - off); }

// Returns an open descriptor, or -1 with errno set, which callers must read before any other call
// can change it.
int openFd(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {  // would name another file
    errno = EINVAL;
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO waits for the other end; the flag
  // means nothing to the reads and writes of a regular file, but is cleared
  // all the same once the file is open.
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
    // close may set errno itself, and the caller must see why fcntl failed.
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

File::File(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

File::~File() {
  if (h_->fd >= 0) ::close(h_->fd);
}

Result<std::unique_ptr<File>> File::OpenAs(const std::string& path, Access access) {
  int fd = openFd(path, access == Access::kReadWrite ? O_RDWR : O_RDONLY);
  if (fd < 0) return pathError("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  // From here on the File owns the descriptor, so the error returns below close it through the
  // destructor.
  std::unique_ptr<File> f(new File(path, std::move(h)));
  // Pipes, FIFOs, sockets and terminals have no offsets to read at.
  if (::lseek(fd, 0, SEEK_CUR) < 0) {
    if (errno == ESPIPE) return unseekable(path);
    return pathError("open", path, errno);
  }
  return f;
}

Result<std::unique_ptr<File>> File::CreateNew(const std::string& path) {
  int fd = -1;
  if (path.find('\0') != std::string::npos) {
    errno = EINVAL;
  } else {
    do {
      // O_EXCL makes an existing name an error, so there is no FIFO to wait on and no need of
      // O_NONBLOCK. The umask can only take bits away from 0600.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return pathError("create", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<File>(new File(path, std::move(h)));
}

Result<std::unique_ptr<File>> File::OpenRegularNoFollow(const std::string& path) {
  int fd = openFd(path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // Wraps FileNotFound, so callers can test for it with Is while the message keeps the system's
    // words.
    return Error::Path("open", path, Error::Wrap(SystemErrorText(ENOENT), FileNotFound()));
  }
  if (fd < 0) return pathError("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  std::unique_ptr<File> f(new File(path, std::move(h)));
  struct stat st;
  // Asks the descriptor, not the path, which could by now name another file. O_RDONLY opens
  // directories too, so the type is checked here.
  if (::fstat(fd, &st) < 0) return pathError("open", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular(path);
  return f;
}

IoResult File::Read(std::span<char> buf) {
  if (h_->fd < 0) return {0, closed("read", name_)};
  // A read of no bytes returns 0, which would pass for the end of the file below.
  if (buf.empty()) return {0, Error()};
  ssize_t n;
  do {
    n = ::read(h_->fd, buf.data(), std::min(buf.size(), kMaxIo));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, pathError("read", name_, errno)};
  if (n == 0) return {0, Eof()};
  return {static_cast<size_t>(n), Error()};
}

IoResult File::ReadAt(std::span<char> buf, int64_t off) {
  if (h_->fd < 0) return {0, closed("read", name_)};
  if (off < 0) return {0, badOffset("read", name_)};
  size_t got = 0;
  while (got < buf.size()) {
    // Nothing can be stored at or past the largest file offset.
    int64_t pos = off + static_cast<int64_t>(got);
    if (pos == INT64_MAX) return {got, Eof()};
    // The last term keeps the offset from overflowing: at off = INT64_MAX - 1 with a 4-byte
    // buffer, want is 1.
    size_t want = std::min({buf.size() - got, kMaxIo, static_cast<size_t>(INT64_MAX - pos)});
    ssize_t n = ::pread(h_->fd, buf.data() + got, want, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {got, pathError("read", name_, errno)};
    if (n == 0) return {got, Eof()};
    got += static_cast<size_t>(n);
  }
  return {got, Error()};
}

IoResult File::WriteAt(std::string_view bytes, int64_t off) {
  if (h_->fd < 0) return {0, closed("write", name_)};
  if (off < 0) return {0, badOffset("write", name_)};
  // Refused whole, before the first byte is written: 4 bytes at INT64_MAX - 1 do not fit, as only
  // 1 is left.
  if (!offsetFits(off, bytes.size())) {
    return {0, pathError("write", name_, EFBIG)};
  }
  size_t done = 0;
  while (done < bytes.size()) {
    size_t want = std::min(bytes.size() - done, kMaxIo);
    ssize_t n = ::pwrite(h_->fd, bytes.data() + done, want, off + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, pathError("write", name_, errno)};
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return {done, pathError("write", name_, EIO)};
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

Error File::Seek(int64_t off) {
  if (h_->fd < 0) return closed("seek", name_);
  if (off < 0) return badOffset("seek", name_);
  if (::lseek(h_->fd, static_cast<off_t>(off), SEEK_SET) < 0) {
    return pathError("seek", name_, errno);
  }
  return Error();
}

Error File::Lock() {
  if (h_->fd < 0) return closed("lock", name_);
  int rc;
  do {
    // The lock belongs to this open of the file, so two Files on one path exclude each other even
    // within a process. It binds only those who also lock.
    rc = ::flock(h_->fd, LOCK_EX);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return pathError("lock", name_, errno);
  return Error();
}

Result<FileIdentity> File::Identity() {
  if (h_->fd < 0) return closed("stat", name_);
  struct stat st;
  if (::fstat(h_->fd, &st) < 0) return pathError("stat", name_, errno);
  // Times are nanoseconds in one integer: 2 s and 5 ns become 2000000005. The seconds are widened
  // first, so a 32-bit time_t cannot overflow in the multiplication.
  return FileIdentity{.device = static_cast<uint64_t>(st.st_dev),
                      .index = static_cast<uint64_t>(st.st_ino),
                      .size = static_cast<int64_t>(st.st_size),
                      .modified = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                      .changed = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

Error File::Sync() {
  if (h_->fd < 0) return closed("sync", name_);
  int rc;
  do {
    rc = ::fsync(h_->fd);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return pathError("sync", name_, errno);
  return Error();
}

Result<std::string> File::Owner() {
  if (h_->fd < 0) return closed("stat", name_);
  struct stat st;
  if (::fstat(h_->fd, &st) < 0) return pathError("stat", name_, errno);
  // The same form as CurrentUser returns, so the two strings can be compared.
  return "uid " + std::to_string(st.st_uid);
}

Error File::Close() {
  if (h_->fd < 0) return closed("close", name_);
  int fd = h_->fd;
  // Cleared before close, so that neither the destructor nor a second Close can close a number the
  // system may have given to another file since.
  h_->fd = -1;
  // The descriptor is gone even when close reports EINTR; never retry.
  if (::close(fd) < 0 && errno != EINTR) return pathError("close", name_, errno);
  return Error();
}

Result<std::string> CurrentUser() { return "uid " + std::to_string(::geteuid()); }

Error SyncDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a/b" gives "a", a bare "b" gives ".", and "/b" gives "/", where the plain substr would give
  // an empty name.
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = openFd(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return pathError("sync", dir, errno);
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc < 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  // Some file systems take no sync of a directory: their names need none.
  if (rc < 0 && saved != EINVAL) return pathError("sync", dir, saved);
  return Error();
}

}  // namespace zu::base
