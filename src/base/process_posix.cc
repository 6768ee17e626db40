// Child processes on POSIX hosts: fork and exec with one pipe as standard
// output and standard error, copied into the sink on the calling thread;
// the program ends with its parent, and may be sent the parent's signals.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <iterator>
#include <mutex>

#include "base/file.h"
#include "base/process.h"

extern char** environ;

namespace zu::base {
namespace {

Error startError(const std::string& path, int errnum) {
  return Error::Path("fork/exec", path, Error::New(SystemErrorText(errnum)));
}

// Descriptors of the parent that are closed when it ends, or when the child
// replaces itself with the program.
class ownedFd {
 public:
  ownedFd() = default;
  explicit ownedFd(int fd) : fd_(fd) {}
  ~ownedFd() { reset(); }
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Moves a close-on-exec descriptor above the standard three, so that the
// child's dup2 onto 0, 1 and 2 can never overwrite one source with another.
int aboveStdio(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// Makes a pipe whose two ends are close-on-exec and above the standard three.
bool makePipe(ownedFd& r, ownedFd& w) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  int rd = aboveStdio(fds[0]);
  int wr = aboveStdio(fds[1]);
  if (rd < 0 || wr < 0) {
    int saved = errno;
    if (rd >= 0) ::close(rd);
    if (wr >= 0) ::close(wr);
    errno = saved;
    return false;
  }
  r.reset(rd);
  w.reset(wr);
  return true;
}

// The process-wide setting Run depends on: exit statuses are kept for wait.
void keepExitStatuses() {
  struct sigaction sa;
  if (::sigaction(SIGCHLD, nullptr, &sa) == 0 && (sa.sa_handler == SIG_IGN || (sa.sa_flags & SA_NOCLDWAIT) != 0)) {
    ::signal(SIGCHLD, SIG_DFL);
  }
}

// dup2, repeated when a signal interrupts it.
int dupOnto(int from, int to) {
  int rc;
  do {
    rc = ::dup2(from, to);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The child between fork and exec: async-signal-safe calls only, and never a
// return into the parent's code.
[[noreturn]] void execChild(const char* path, char* const* argv, int nullIn, int out, int status, pid_t parent,
                            bool ownGroup) {
  // Its own group first, before anything it starts can be left outside.
  if (ownGroup && ::setpgid(0, 0) != 0) {
    int err = errno;
    (void)!::write(status, &err, sizeof err);
    ::_exit(127);
  }
#ifdef __linux__
  // The program is killed when the parent dies, however it dies. A parent
  // that died before the request was made has left a new parent behind.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);  // fails only for a bad signal number
  if (::getppid() != parent) ::_exit(127);
#else
  (void)parent;
#endif
  if (dupOnto(nullIn, 0) < 0 || dupOnto(out, 1) < 0 || dupOnto(out, 2) < 0) {
    int err = errno;
    (void)!::write(status, &err, sizeof err);
    ::_exit(127);
  }
  // Default dispositions for the program: handlers are reset by exec anyway,
  // but not before exec; SIGPIPE may be ignored by the caller on purpose.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    if (sig == SIGPIPE || (old.sa_handler != SIG_IGN && old.sa_handler != SIG_DFL)) {
      ::sigaction(sig, &dfl, nullptr);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  ::execve(path, argv, environ);
  int err = errno;
  (void)!::write(status, &err, sizeof err);
  ::_exit(127);
}

// Passing SIGINT, SIGTERM and SIGHUP on to the running program. The
// handler sees only these globals: the program's pid (negated: its process
// group), which kinds have been passed on already, whether a repeat kills
// the program, and the pipe that then wakes the copying task.
constexpr int kRelayed[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t relayPid = 0;
volatile sig_atomic_t relayedOnce[std::size(kRelayed)];
// The signals an earlier run that killed on a repeat left ignored: a later
// run relays them again. Touched only with every signal blocked.
bool ignoredAfterRun[std::size(kRelayed)];
volatile sig_atomic_t relayKills = 0;
volatile sig_atomic_t relayWake = -1;
volatile sig_atomic_t relayFirst = 0;  // the first signal passed on

void relaySignal(int sig) {
  const int saved = errno;
  size_t i = 0;
  while (kRelayed[i] != sig) ++i;
  if (relayPid != 0 && !relayedOnce[i]) {
    relayedOnce[i] = 1;
    if (relayFirst == 0) relayFirst = sig;
    ::kill(static_cast<pid_t>(relayPid), sig);
  } else if (relayPid != 0 && relayKills) {
    // The second of its kind, for a caller that outlasts the program: the
    // program ends now, and the copying task stops waiting on its pipe.
    ::kill(static_cast<pid_t>(relayPid), SIGKILL);
    const char wake = 0;
    (void)!::write(relayWake, &wake, 1);  // non-blocking; one byte is enough
  } else {
    // The second of its kind: the default action, as soon as this handler
    // returns and the signal is no longer blocked.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
  errno = saved;
}

// Installs the relay for the signals whose action is the default (an
// ignored one stays ignored, here and in the program), and puts the earlier
// actions back when disarmed, or ignores them from then on when a repeat
// kills the program. Armed and disarmed with every signal blocked, so the
// handler never sees a half-made state.
class signalRelay {
 public:
  explicit signalRelay(const RunOptions& options) : kills_(options.killOnRepeat) {
    if (!options.relaySignals) return;
    struct sigaction sa = {};
    sa.sa_handler = relaySignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : kRelayed) sigaddset(&sa.sa_mask, sig);
    for (size_t i = 0; i < std::size(kRelayed); ++i) {
      relayedOnce[i] = 0;
      if (::sigaction(kRelayed[i], nullptr, &old_[i]) != 0) continue;
      const bool ours = old_[i].sa_handler == SIG_IGN && ignoredAfterRun[i];
      if (old_[i].sa_handler != SIG_DFL && !ours) continue;
      installed_[i] = ::sigaction(kRelayed[i], &sa, nullptr) == 0;
    }
  }
  ~signalRelay() { disarm(); }
  signalRelay(const signalRelay&) = delete;
  signalRelay& operator=(const signalRelay&) = delete;

  // Whether a repeat may wake the copying task: it then needs the pipe.
  bool needsWake() const { return kills_ && any(); }

  // Called with every signal blocked, before they are unblocked. `target`
  // is the pid, or the negated group; `wake` the wake pipe's write end.
  void arm(pid_t target, int wake) {
    if (!any()) return;
    relayFirst = 0;
    relayPid = target;
    relayKills = kills_;
    relayWake = wake;
  }

  // The first signal passed on to the program, 0 for none.
  int first() const { return any() ? static_cast<int>(relayFirst) : 0; }

  // Stops passing signals on, before the program's pid may be reused.
  void disarm() {
    if (!any()) return;
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    relayPid = 0;
    relayKills = 0;
    relayWake = -1;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    for (size_t i = 0; i < std::size(kRelayed); ++i) {
      if (installed_[i]) {
        ::sigaction(kRelayed[i], kills_ ? &ignore : &old_[i], nullptr);
        ignoredAfterRun[i] = kills_ || ignoredAfterRun[i];
        relayed_ = relayed_ || relayedOnce[i];
      }
      installed_[i] = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }

  // Whether a signal was passed on to the program; known once disarmed.
  bool relayed() const { return relayed_; }

 private:
  bool any() const {
    for (bool on : installed_) {
      if (on) return true;
    }
    return false;
  }
  bool kills_;
  bool relayed_ = false;
  struct sigaction old_[std::size(kRelayed)] = {};
  bool installed_[std::size(kRelayed)] = {};
};

}  // namespace

struct RunControl::state {
  std::mutex mu;
  pid_t target = 0;  // the pid or the negated group; 0 while no program runs
  int wake = -1;     // the write end of the copying task's wake pipe
  bool relayed = false;
};

RunControl::RunControl() : s_(std::make_unique<state>()) {}
RunControl::~RunControl() = default;

bool RunControl::Quit() {
  std::lock_guard<std::mutex> l(s_->mu);
  return s_->target != 0 && ::kill(s_->target, SIGQUIT) == 0;
}

bool RunControl::Relayed() {
  std::lock_guard<std::mutex> l(s_->mu);
  return s_->relayed;
}

bool RunControl::Kill() {
  std::lock_guard<std::mutex> l(s_->mu);
  if (s_->target == 0) return false;
  (void)::kill(s_->target, SIGKILL);  // a group whose members have all gone already is no failure
  const char wake = 0;
  if (s_->wake >= 0) (void)!::write(s_->wake, &wake, 1);  // non-blocking; one byte is enough
  return true;
}

namespace {

// The control's hold on one program: set once it has started, dropped
// before it is reaped.
class controlHold {
 public:
  explicit controlHold(RunControl* c) : c_(c) {}
  ~controlHold() { drop(); }
  controlHold(const controlHold&) = delete;
  controlHold& operator=(const controlHold&) = delete;
  void arm(pid_t target, int wake) {
    if (!c_) return;
    std::lock_guard<std::mutex> l(c_->host().mu);
    c_->host().target = target;
    c_->host().wake = wake;
    c_->host().relayed = false;
  }
  void drop(bool relayed = false) {
    if (!c_) return;
    std::lock_guard<std::mutex> l(c_->host().mu);
    c_->host().target = 0;
    c_->host().wake = -1;
    c_->host().relayed = c_->host().relayed || relayed;
  }

 private:
  RunControl* c_;
};

// Waits for the program's exit; the relay and the control stop before the
// program is reaped, while its pid cannot yet name another process.
Error waitFor(pid_t pid, signalRelay& relay, controlHold& hold, ProgramEnd* end = nullptr) {
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  if (end) end->relayed = relay.first();
  relay.disarm();
  hold.drop(relay.relayed());
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Error::New("wait: " + SystemErrorText(errno));
  if (end && (WIFEXITED(status) || WIFSIGNALED(status))) {
    end->known = true;
    end->exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 0;
    end->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return Error();
    return Error::New("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(status)) {
    const char* text = ::strsignal(WTERMSIG(status));
    return Error::New(std::string("signal: ") + (text ? text : "signal " + std::to_string(WTERMSIG(status))));
  }
  return Error::New("wait: unexpected status " + std::to_string(status));
}

// The read end of the child's pipe: Eof() once every writer has closed it,
// or, once `wake` is readable (the program was killed), once the program
// has exited and the bytes in the pipe at that moment are read.
class pipeReader final : public Reader {
 public:
  pipeReader(int fd, int wake, pid_t pid) : fd_(fd), wake_(wake), pid_(pid) {}
  IoResult Read(std::span<char> buf) override {
    if (wake_ >= 0) {
      waitForData();
      if (left_ == 0) return {0, Eof()};
      if (left_ > 0 && buf.size() > static_cast<size_t>(left_)) buf = buf.first(static_cast<size_t>(left_));
    }
    ssize_t n;
    do {
      n = ::read(fd_, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return {0, Error::New("read pipe: " + SystemErrorText(errno))};
    if (n == 0) return {0, Eof()};
    if (left_ > 0) left_ -= static_cast<int>(n);
    return {static_cast<size_t>(n), Error()};
  }

 private:
  // Returns when the pipe can be read without waiting, or when the wake
  // pipe has set left_, the bytes still to read.
  void waitForData() {
    if (left_ >= 0) return;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    int n;
    do {
      n = ::poll(p, 2, -1);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || p[1].revents == 0) return;  // a poll failure leaves it to read
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int queued = 0;
    left_ = ::ioctl(fd_, FIONREAD, &queued) == 0 ? queued : 0;
  }

  int fd_;
  int wake_;
  pid_t pid_;
  int left_ = -1;  // set once the program was killed
};

}  // namespace

Error Run(const Command& cmd, Writer& sink, RunOptions options) {
  if (cmd.lookupErr) return cmd.lookupErr;

  // Everything the child needs is made before fork: it must not allocate.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(cmd.name.c_str()));
  for (const std::string& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  bool hasNul = cmd.path.find('\0') != std::string::npos || cmd.name.find('\0') != std::string::npos;
  for (const std::string& a : cmd.args) hasNul = hasNul || a.find('\0') != std::string::npos;
  if (hasNul) return startError(cmd.path, EINVAL);

  keepExitStatuses();
  ownedFd nullIn(aboveStdio(::open("/dev/null", O_RDONLY | O_CLOEXEC)));
  if (nullIn.get() < 0) return startError(cmd.path, errno);
  ownedFd outR, outW, statusR, statusW;
  if (!makePipe(outR, outW) || !makePipe(statusR, statusW)) {
    return startError(cmd.path, errno);
  }

  // No handler of this process may run in the child before exec, and the
  // relay knows the program's pid before any signal reaches it.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  signalRelay relay(options);
  // The pipe that wakes the copying task once the program was killed.
  // Without it a kill still ends the program; the pipe is then read to its
  // end.
  ownedFd wakeR, wakeW;
  if ((relay.needsWake() || options.control) && makePipe(wakeR, wakeW)) {
    (void)::fcntl(wakeW.get(), F_SETFL, O_NONBLOCK);
  }
  controlHold hold(options.control);
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    execChild(cmd.path.c_str(), argv.data(), nullIn.get(), outW.get(), statusW.get(), parent, options.ownGroup);
  }
  int forkErrno = errno;
  if (pid > 0) {
    // Also here, so that the group exists before the first signal to it;
    // the child may have replaced itself already (EACCES), in its group.
    if (options.ownGroup) (void)::setpgid(pid, pid);
    const pid_t target = options.ownGroup ? -pid : pid;
    relay.arm(target, wakeW.get());
    hold.arm(target, wakeW.get());
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return startError(cmd.path, forkErrno);

  // Only the child holds the write ends now.
  outW.reset();
  statusW.reset();
  nullIn.reset();

  int childErrno = 0;
  ssize_t n;
  do {
    n = ::read(statusR.get(), &childErrno, sizeof childErrno);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    (void)waitFor(pid, relay, hold);  // reap it; its own status means nothing here
    return startError(cmd.path, childErrno);
  }

  pipeReader pipe(outR.get(), wakeR.get(), pid);
  Error copyErr = CopyPipe(pipe, sink);
  outR.reset();
  Error exitErr = waitFor(pid, relay, hold, options.end);
  return exitErr ? exitErr : copyErr;
}

size_t CommandLineLength(const Command&) { return 0; }

std::string ProgramEndText(const ProgramEnd& end) {
  if (!end.known) return "";
  if (end.signal != 0) {
    const char* name = ::sigabbrev_np(end.signal);
    return "killed by signal " + (name ? std::string(name) : std::to_string(end.signal));
  }
  return end.exitCode == 0 ? "" : "exit status " + std::to_string(end.exitCode);
}

}  // namespace zu::base
