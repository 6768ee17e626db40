// The Windows tests' child program: the test executable itself, started with
// a marker argument, plays the child that the process tests need.
#pragma once

#include <string>
#include <vector>

namespace zu::testing::wintest {

// The argument that turns the test executable into the child. The word after
// it picks the act:
//   args A...     prints "[A]\n" for each argument as the C runtime split it
//                 and again as CommandLineToArgvW split it, "--\n" between
//   argsutf8 A... prints "[A]\n" for each argument that base::Args gives
//   mixed         writes "out1 err1 out2err2 out3" alternately to the two
//                 streams, one system call each
//   big N M       writes N bytes of "abc\n" to stdout, M of "XY\n" to stderr
//   env NAME      reads standard input and reports it, then prints the
//                 variable and the current directory, one per line
//   exit CODE     ends with exit code CODE (decimal or 0x hex)
//   spawn         starts a copy of itself as "late", which inherits the pipe
//                 and writes after a pause, and exits at once
//   late          waits 300 ms, then prints "grandchild\n"
//   binary        sets binary standard streams and writes "a\nb\r\n" through
//                 stdio, then exits
//   runner DIR    writes its process id to DIR\runner.pid, then runs a copy
//                 of itself as "sleeper DIR" through Run and waits for it
//   sleeper DIR   writes its process id to DIR\sleeper.pid, then sleeps for
//                 a minute
inline constexpr const char* kChildMarker = "zu-win-test-child";

// The test executable's own path, for starting it as the child.
std::string SelfPath();

// The arguments that make the child perform `act` with `args`.
std::vector<std::string> ChildArgs(const std::string& act, std::vector<std::string> args = {});

}  // namespace zu::testing::wintest
