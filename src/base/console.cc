// The host-independent half of the standard streams: the read and write
// loops, their error values, and the three stream objects.
#include "base/console.h"

#include "zu/base/error.h"

namespace zu::base {

Error StdStream::failure(const char* op, Error cause) const {
  // Indexed by descriptor number, so the order matters; descriptor 7, say, is named "descriptor
  // 7".
  static const char* const kNames[] = {"standard input", "standard output", "standard error"};
  std::string name = fd_ >= 0 && fd_ <= 2 ? kNames[fd_] : "descriptor " + std::to_string(fd_);
  return Error::Path(op, name, std::move(cause));
}

IoResult StdStream::Read(std::span<char> buf) {
  int err = 0;
  long n = readSome(fd_, buf.data(), buf.size(), err);
  if (n > 0) return {static_cast<size_t>(n), Error()};
  // Zero bytes means the end of input; the shared sentinel lets callers test for it with
  // Is(Eof()).
  if (n == 0) return {0, Eof()};
  return {0, failure("read", Error::New(SystemErrorText(err)))};
}

IoResult StdStream::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    int err = 0;
    long n = writeSome(fd_, bytes.data() + done, bytes.size() - done, err);
    if (n < 0) return {done, failure("write", Error::New(SystemErrorText(err)))};
    // Without this check a transfer of zero bytes would leave `done` unchanged and the loop could
    // spin forever.
    if (n == 0) return {done, failure("write", Error::New("short write"))};
    // A partial transfer resumes at the first byte not taken: 4 of 10 leaves 6 for the next pass.
    done += static_cast<size_t>(n);
  }
  return {done, Error()};
}

StdStream& Stdin() {
  static StdStream s(0);
  return s;
}
StdStream& Stdout() {
  static StdStream s(1);
  return s;
}
StdStream& Stderr() {
  static StdStream s(2);
  return s;
}

}  // namespace zu::base
