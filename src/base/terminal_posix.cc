// Terminals and interrupts on POSIX hosts: isatty, the window size and
// SIGWINCH, and the three signals blocked in every thread and taken by
// sigwait on a thread of their own.
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/terminal.h"

namespace zu::base {

bool IsTerminal(StdFd fd) { return ::isatty(static_cast<int>(fd)) == 1; }

int TerminalWidth(StdFd fd) {
  winsize ws{};
  if (::ioctl(static_cast<int>(fd), TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

namespace {

std::atomic<bool> resized{false};

void onResize(int) { resized.store(true, std::memory_order_relaxed); }

}  // namespace

void WatchTerminalSize() {
  struct sigaction sa {};
  sa.sa_handler = onResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  (void)::sigaction(SIGWINCH, &sa, nullptr);  // fails only for a bad signal number
}

bool TerminalResized() { return resized.exchange(false, std::memory_order_relaxed); }

void OnInterrupt(std::function<void(int)> onInterrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // Blocked here, and so in every thread started from now on; only the
  // waiting thread takes them.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, f = std::move(onInterrupt)] {
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    f(sig);
    ::_exit(1);
  }).detach();
}

std::string InterruptName(int sig) {
  const char* name = ::sigabbrev_np(sig);
  return name ? std::string("SIG") + name : "signal " + std::to_string(sig);
}

void OutliveConsoleInterrupts() {}

}  // namespace zu::base
