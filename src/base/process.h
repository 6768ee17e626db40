// Starting a child program whose standard output and standard error share
// one pipe, copying that pipe into a sink as it arrives, and waiting for both
// the exit and the end of the pipe. The host halves, process_posix.cc and
// process_win.cc, start and wait; process.cc holds what both share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace base {

// A program to run: the name as given, the arguments after it, and the
// outcome of the program lookup (a resolved path, or the reason there is none).
struct Command {
  std::string name;
  std::vector<std::string> args;
  std::string path;
  Error lookup_err;
};

// Resolves `name` with the host's program lookup (lookup.h).
Command MakeCommand(std::string name, std::vector<std::string> args);

// Maximum number of bytes handed to the sink in one Write.
inline constexpr size_t kCopyChunk = 32768;

// Runs the command: starts it with standard input from the null device, the
// inherited environment and directory, and one pipe as both standard output
// and standard error; copies the pipe into `sink` in chunks of at most
// kCopyChunk bytes as they arrive, from a single task; returns once the child
// has exited and every holder of the pipe has closed it.
//
// The result is success for exit status 0; otherwise the lookup error, a
// "fork/exec PATH: cause" path error, "exit status N", "signal: NAME", or a
// failure to wait. A lookup error starts nothing. When the sink fails, the
// rest of the pipe is drained unseen and the sink's error is the result
// unless the program itself failed.
//
// On POSIX hosts Run restores the default action of an ignored SIGCHLD, so
// that exit statuses stay waitable; the program starts with default signal
// actions (SIGPIPE included, which a caller writing to a pipe ignores with
// IgnoreBrokenPipe, console.h) and nothing blocked.
Error Run(const Command& cmd, Writer& sink);

// The copying half of Run: reads `pipe` in chunks of at most kCopyChunk
// bytes and hands each to `sink` until the pipe reports Eof(). After a
// failed or short sink write the rest is still drained, so the child never
// blocks on a full pipe, but no longer delivered. The result is the sink's
// error, else the pipe's own read error, else success.
Error CopyPipe(Reader& pipe, Writer& sink);

// The text of a non-zero exit code on Windows: "exit status 3",
// "exit status 0xc0000005" for codes of 65536 and above.
std::string WindowsExitText(uint32_t code);

}  // namespace base
