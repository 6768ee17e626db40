// The host's part of the tests' own test program on POSIX hosts: SIGQUIT
// handled or ignored, and a forked process holding the output open.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "testing/fake_test_host.h"

namespace zu::testing::fake {

namespace {

const char* const* quitText = nullptr;

void onQuit(int) {
  const char* text = *quitText;
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(1, text, left);
    if (n <= 0) break;
    text += n;
    left -= static_cast<size_t>(n);
  }
  ::_exit(2);
}

}  // namespace

void BinaryOutput() {}

void PrintStackOnQuit(const char* const* text) {
  quitText = text;
  struct sigaction sa = {};
  sa.sa_handler = onQuit;
  ::sigaction(SIGQUIT, &sa, nullptr);
}

void IgnoreQuit() { ::signal(SIGQUIT, SIG_IGN); }

bool SpawnHolder() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::sleep(300);
    ::_exit(0);
  }
  return true;
}

}  // namespace zu::testing::fake
