// Terminals and interrupts on POSIX hosts: isatty, and the three signals
// blocked in every thread and taken by sigwait on a thread of their own.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "base/terminal.h"

namespace zu::base {

bool IsTerminal(StdFd fd) { return ::isatty(static_cast<int>(fd)) == 1; }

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

void OutliveConsoleInterrupts() {}

}  // namespace zu::base
