// Standard streams in binary mode, unbuffered standard-stream readers and
// writers, and the command-line arguments as UTF-8.
#include "base/console.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "base/win_text.h"
#else
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#include <algorithm>

namespace base {

// ReadFd and WriteFd are each host's descriptor calls under one name; sizes
// are capped so that a count always fits the host's types.
#ifdef _WIN32

namespace {
long ReadFd(int fd, char* p, size_t n) {
  return _read(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
}
long WriteFd(int fd, const char* p, size_t n) {
  return _write(fd, p, static_cast<unsigned>(std::min<size_t>(n, 1u << 30)));
}
bool Interrupted() { return false; }
}  // namespace

void SetBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void IgnoreBrokenPipe() {}  // Windows reports a broken pipe as a write error

std::vector<std::string> Args(int argc, char** argv) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr) {  // out of memory: the runtime's own split will do
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(win::Narrow(wargv[i]));
  LocalFree(wargv);
  return args;
}

#else

void SetBinaryStdio() {}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {
long ReadFd(int fd, char* p, size_t n) {
  return static_cast<long>(::read(fd, p, std::min<size_t>(n, 1u << 30)));
}
long WriteFd(int fd, const char* p, size_t n) {
  return static_cast<long>(::write(fd, p, std::min<size_t>(n, 1u << 30)));
}
bool Interrupted() { return errno == EINTR; }
}  // namespace

std::vector<std::string> Args(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

IoResult StdStream::Read(std::span<char> buf) {
  for (;;) {
    long n = ReadFd(fd_, buf.data(), buf.size());
    if (n > 0) return {static_cast<size_t>(n), Error()};
    if (n == 0) return {0, Eof()};
    if (!Interrupted()) return {0, Error::New("read error on standard stream")};
  }
}

IoResult StdStream::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    long n = WriteFd(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && Interrupted()) {
      continue;
    } else {
      return {done, Error::New("write error on standard stream")};
    }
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

}  // namespace base
