// The standard streams on Windows: binary mode, the C runtime's descriptor
// reads and writes, and the arguments from the UTF-16 command line.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>

#include "base/console.h"
#include "base/win_text.h"

namespace zu::base {
namespace {

// Sizes are capped so that a count always fits the runtime's types.
constexpr size_t kMaxTransfer = size_t{1} << 30;

}  // namespace

void PrepareStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void IgnoreBrokenPipe() {}

std::vector<std::string> Args(int argc, char** argv) {
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wargv == nullptr) {  // out of memory: the runtime's own split will do
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(win::narrow(wargv[i]));
  LocalFree(wargv);
  return args;
}

long StdStream::readSome(int fd, char* p, size_t n, int& err) {
  int got = _read(fd, p, static_cast<unsigned>(std::min(n, kMaxTransfer)));
  if (got < 0) err = errno;
  return got;
}

long StdStream::writeSome(int fd, const char* p, size_t n, int& err) {
  int put = _write(fd, p, static_cast<unsigned>(std::min(n, kMaxTransfer)));
  if (put < 0) {
    err = errno;
    // A pipe whose reader has gone (the system says so in one of three
    // ways): the runtime's number for most of them is EINVAL ("Invalid
    // argument"), which would name the wrong cause.
    const unsigned long code = _doserrno;
    if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) err = EPIPE;
  }
  return put;
}

}  // namespace zu::base
