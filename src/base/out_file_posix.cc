// Written and streamed files on POSIX hosts: plain descriptors, rename(2)
// for the replacement and unlink(2) for removal.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>

#include "base/file.h"
#include "base/out_file.h"

namespace zu::base {

namespace {

// errnum comes in by value, so the cause is fixed at the call, before building the message can
// change errno.
Error Errno(const char* op, const std::string& name, int errnum) {
  return Error::Path(op, name, Error::New(SystemErrorText(errnum)));
}

// Returns -1 with errno set on either failure, which the callers turn into their "open" error.
// O_CLOEXEC keeps the file out of programs started by exec, and the umask narrows 0666.
int openPath(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {  // would name another file
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// Holds the descriptor without closing it; that is left to Close and the destructor of OutputFile,
// with -1 meaning closed.
struct OutputFile::Handle {
  int fd = -1;
};

OutputFile::OutputFile(std::string name, std::unique_ptr<Handle> h) : name_(std::move(name)), h_(std::move(h)) {}

// An error from this close is lost, so a caller that must know the outcome calls Close first.
OutputFile::~OutputFile() {
  if (h_->fd >= 0) ::close(h_->fd);
}

Result<std::unique_ptr<OutputFile>> OutputFile::Create(const std::string& path) {
  int fd = openPath(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return Errno("open", path, errno);
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<OutputFile>(new OutputFile(path, std::move(h)));
}

IoResult OutputFile::Write(std::string_view bytes) {
  if (h_->fd < 0) return {0, Errno("write", name_, EBADF)};
  // done survives short writes: for 10 bytes of which write takes 4, the next call starts at
  // offset 4 and asks for 6. On failure it tells the caller how much went out.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(h_->fd, bytes.data() + done, std::min(bytes.size() - done, File::kMaxIo));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {done, Errno("write", name_, errno)};
    // Without this a write that makes no progress would loop forever.
    if (n == 0) return {done, Errno("write", name_, EIO)};
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

Error OutputFile::Close() {
  if (h_->fd < 0) return Errno("close", name_, EBADF);
  int fd = h_->fd;
  // Cleared before the close, so that neither the destructor nor a second Close touches a number
  // that may already belong to another file.
  h_->fd = -1;
  // EINTR counts as closed: Linux has released the descriptor by then, and a retry could close
  // someone else's.
  if (::close(fd) < 0 && errno != EINTR) return Errno("close", name_, errno);
  return Error();
}

// InputFile has no Close, so fd stays valid from Open to the destructor and Read need not check
// it.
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
  // A read of zero bytes returns 0, which would be taken for the end of the file below.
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
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return Errno("rename", from, EINVAL);
  }
  // rename(2) works within one file system; across two it fails with EXDEV and nothing is copied.
  if (::rename(from.c_str(), to.c_str()) != 0) return Errno("rename", from, errno);
  return Error();
}

Error RemoveFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Errno("remove", path, EINVAL);
  if (::unlink(path.c_str()) != 0) return Errno("remove", path, errno);
  return Error();
}

}  // namespace zu::base
