// Starting a child program whose standard output and standard error share
// one pipe, copying that pipe into a sink as it arrives, and waiting for both
// the exit and the end of the pipe. The host halves, process_posix.cc and
// process_win.cc, start and wait; process.cc holds what both share.
#pragma once

#include <cstdint>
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
