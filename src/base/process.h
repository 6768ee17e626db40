// Starting a child program whose standard output and standard error share
// one pipe, copying that pipe into a sink as it arrives, and waiting for both
// the exit and the end of the pipe. The host halves, process_posix.cc and
// process_win.cc, start and wait; process.cc holds what both share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stream_read.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::base {

// A program to run: the name as given, the arguments after it, and the
// outcome of the program lookup (a resolved path, or the reason there is none).
struct Command {
  std::string name;
  std::vector<std::string> args;
  std::string path;
  Error lookupErr;
};

// Resolves `name` with the host's program lookup (lookup.h).
Command MakeCommand(std::string name, std::vector<std::string> args);

// A hold on the program one Run is running, for another thread: a quit
// request to the program and what it started, or their end. Given to Run
// in RunOptions::control; between runs (before the program has started,
// after it was reaped) both calls do nothing and return false.
class RunControl {
 public:
  RunControl();
  ~RunControl();
  RunControl(const RunControl&) = delete;
  RunControl& operator=(const RunControl&) = delete;

  // POSIX: SIGQUIT to the program's process group (with
  // RunOptions::ownGroup, else to the program alone). Windows has no such
  // request: always false there.
  bool Quit();
  // Ends the program and everything in its group (POSIX: SIGKILL; Windows:
  // every process of the program's job). Run then returns once the program
  // has exited and the bytes then in its pipe are read, even while
  // something it started elsewhere still holds the pipe.
  bool Kill();
  // Whether the latest Run passed a signal of the caller's on to the
  // program (RunOptions::relaySignals; Windows: a Ctrl+C or Ctrl+Break
  // came while it ran).
  bool Relayed();

  // The host's state, shared with Run.
  struct state;
  state& host() { return *s_; }

 private:
  std::unique_ptr<state> s_;
};

// How a program that Run started ended.
struct ProgramEnd {
  bool known = false;     // it started and was waited for
  uint32_t exitCode = 0;  // its exit code, when no signal ended it
  int signal = 0;         // POSIX: the signal that killed it, 0 for none
  int relayed = 0;        // POSIX: the first signal relaySignals passed on to it, 0 for none
};

// "exit status 3", "killed by signal KILL" (the signal's name without SIG,
// or its number where it has none), or on Windows "exit status 0xc0000005"
// for codes of 65536 and above; empty for a known exit status 0 or an end
// that is not known.
std::string ProgramEndText(const ProgramEnd& end);

// How Run treats signals sent to the calling process while the program runs.
struct RunOptions {
  // POSIX: SIGINT, SIGTERM and SIGHUP, where their action is the default,
  // are passed on to the program instead of ending this process, and Run
  // goes on copying until the program has ended and the pipe is drained; a
  // second signal of the same kind ends this process at once. The earlier
  // actions are back when Run returns. One Run at a time may relay.
  // Signals a killOnRepeat Run left ignored are relayed again by the next.
  // Windows has no such signals; there this matters only with killOnRepeat.
  bool relaySignals = false;
  // With relaySignals, for a caller that must outlast the program to report
  // on it: a second signal of the same kind kills the program (SIGKILL;
  // Windows: a second Ctrl+C or Ctrl+Break ends it) instead of ending this
  // process, and Run returns once the program has exited and what it wrote
  // is read, even while something it started still holds the pipe. The
  // relayed signals are then ignored, not put back, when Run returns, so
  // that the caller finishes its work whatever arrives after.
  bool killOnRepeat = false;
  // POSIX: the program starts in a process group of its own, so that it and
  // what it starts can be signalled together and apart from the caller
  // (the terminal's own interrupts then reach only the caller, which
  // relays them with relaySignals to the whole group). Windows: no such
  // groups; a program with a control has a job of its own.
  bool ownGroup = false;
  // Not null: a hold on the program while it runs (not owned). On Windows
  // the program then runs in a job of its own, and what it leaves running
  // there ends when Run returns.
  RunControl* control = nullptr;
  // Where Run tells how the program ended (null: nowhere).
  ProgramEnd* end = nullptr;
};

// Runs the command: starts it with standard input from the null device, the
// inherited environment and directory, and one pipe as both standard output
// and standard error; copies the pipe into `sink` in chunks of at most
// kReadChunk bytes as they arrive, from a single task; returns once the child
// has exited and every holder of the pipe has closed it.
//
// The result is success for exit status 0; otherwise the lookup error, a
// "fork/exec PATH: cause" path error, "exit status N", "signal: NAME", or a
// failure to wait. A lookup error starts nothing. When the sink fails, the
// rest of the pipe is drained unseen and the sink's error is the result
// unless the program itself failed.
//
// The program never outlives the calling process when that process dies
// (killed, crashed): on Linux it asks for SIGKILL when its parent thread
// ends (call Run from a thread that lives as long as the program should),
// on Windows it runs in a job that ends every process in it when this
// process ends. A normal return leaves nothing running but what the
// program itself left behind.
//
// On POSIX hosts Run restores the default action of an ignored SIGCHLD, so
// that exit statuses stay waitable; the program starts with default signal
// actions (SIGPIPE included, which a caller writing to a pipe ignores with
// IgnoreBrokenPipe, console.h) and nothing blocked.
Error Run(const Command& cmd, Writer& sink, RunOptions options = {});

// The length, in UTF-16 units, of the command line Windows is given for
// `cmd` (its name and arguments, quoted as Run quotes them); 0 on other
// hosts, which pass the arguments one by one.
size_t CommandLineLength(const Command& cmd);

// The copying half of Run: reads `pipe` in chunks of at most kReadChunk
// bytes and hands each to `sink` until the pipe reports Eof(). After a
// failed or short sink write the rest is still drained, so the child never
// blocks on a full pipe, but no longer delivered. The result is the sink's
// error, else the pipe's own read error, else success.
Error CopyPipe(Reader& pipe, Writer& sink);

// The text of a non-zero exit code on Windows: "exit status 3",
// "exit status 0xc0000005" for codes of 65536 and above.
std::string WindowsExitText(uint32_t code);

}  // namespace zu::base
