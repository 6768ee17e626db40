// The standard streams on POSIX hosts: descriptor reads and writes that wait
// out interruptions and non-blocking descriptors, and SIGPIPE.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "base/console.h"

namespace zu::base {
namespace {

// Sizes are capped so that a count always fits the return type.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// Waits until `fd` is ready for `events`, or reports a state (hang-up,
// error, a closed descriptor) that the next transfer turns into its own
// result. False, with errno set, only when poll itself fails.
bool waitReady(int fd, short events) {
  pollfd p = {fd, events, 0};
  for (;;) {
    int rc = ::poll(&p, 1, -1);
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

// Whether a failed transfer is worth repeating: after an interruption at
// once, on a descriptor that is not ready once it has become ready.
bool retry(int fd, short events) {
  if (errno == EINTR) return true;
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  return waitReady(fd, events);
}

}  // namespace

void PrepareStdio() {
  for (int fd = 0; fd <= 2; fd++) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free descriptor, which is `fd` itself here.
    const int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> Args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

long StdStream::readSome(int fd, char* p, size_t n, int& err) {
  for (;;) {
    ssize_t got = ::read(fd, p, std::min(n, kMaxTransfer));
    if (got >= 0) return static_cast<long>(got);
    if (!retry(fd, POLLIN)) break;
  }
  err = errno;
  return -1;
}

long StdStream::writeSome(int fd, const char* p, size_t n, int& err) {
  for (;;) {
    ssize_t put = ::write(fd, p, std::min(n, kMaxTransfer));
    if (put >= 0) return static_cast<long>(put);
    if (!retry(fd, POLLOUT)) break;
  }
  err = errno;
  return -1;
}

}  // namespace zu::base
