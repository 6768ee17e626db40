// Stop signals held back on POSIX hosts: blocked in the calling thread's
// mask, so that one that arrives stays pending until the old mask returns.
#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "base/signal.h"

namespace zu::base {

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]), "the saved mask must fit");

DeferredStop::DeferredStop() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigset_t old;
  sigemptyset(&old);
  ::pthread_sigmask(SIG_BLOCK, &stop, &old);
  std::memcpy(saved_, &old, sizeof old);
}

// A signal that is pending and no longer blocked is delivered before the
// call returns.
DeferredStop::~DeferredStop() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace zu::base
