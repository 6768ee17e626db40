// Holding back the signals that ask a program to stop (interrupt,
// termination, hang-up) while a step that must not be cut short runs.
#pragma once

namespace zu::base {

// While an object of this class lives, SIGINT, SIGTERM and SIGHUP (on
// Windows: the console's Ctrl+C, Ctrl+Break and close events) wait. When
// it goes, one that arrived meanwhile takes effect as it would have: by
// default it ends the program. On POSIX hosts only the calling thread's
// signal mask changes, so in a program with other threads those threads
// may still take the signals. Objects must not nest.
class DeferredStop {
 public:
  DeferredStop();
  ~DeferredStop();
  DeferredStop(const DeferredStop&) = delete;
  DeferredStop& operator=(const DeferredStop&) = delete;

 private:
  unsigned long long saved_[16];  // the host's saved state (a POSIX signal mask fits)
};

}  // namespace zu::base
