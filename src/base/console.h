// The process's own console side: standard streams that pass every byte
// unchanged, and the command-line arguments as UTF-8 on every host.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::base {

// Call it first thing in main. On Windows it puts standard input, output
// and error in binary mode, so that no CR is added before a line feed or
// dropped from the input, and no byte ends the input early. On POSIX hosts
// a standard descriptor that the parent left closed is taken by the null
// device opened for reading only: writes to it still fail as they would on
// the closed descriptor, but no file the program opens later can land on
// it and receive what was meant for standard output or error.
void PrepareStdio();

// Makes a write to a closed pipe fail with an error instead of ending the
// program (POSIX's SIGPIPE). Children started by Run get the default back.
// A no-op on Windows, which reports a broken pipe as a write error anyway.
void IgnoreBrokenPipe();

// The arguments after the program's name, in UTF-8. POSIX hosts hand them
// over as they are; on Windows they are taken from the UTF-16 command line
// (argv there is in the ANSI code page and loses what it cannot show).
std::vector<std::string> Args(int argc, char** argv);

// One of the standard streams, unbuffered: each Write goes to the
// descriptor at once, repeated until every byte is taken; each Read is one
// read of at most the buffer's size. A descriptor that another program left
// non-blocking is waited on until it is ready (its mode, which other
// processes share, stays as it is). Failures are errors such as
// "write standard output: No space left on device"; a write that the system
// takes none of is "...: short write". Write never reports success for fewer
// bytes than it was given.
class StdStream final : public Reader, public Writer {
 public:
  explicit StdStream(int fd) : fd_(fd) {}
  IoResult Read(std::span<char> buf) override;
  IoResult Write(std::string_view bytes) override;

 private:
  // The host half: one transfer of at most `n` bytes, repeated when it was
  // interrupted or the descriptor was not ready. The count moved (0 is the
  // end of input for a read), or -1 with the error number in `err`.
  static long readSome(int fd, char* p, size_t n, int& err);
  static long writeSome(int fd, const char* p, size_t n, int& err);
  Error failure(const char* op, Error cause) const;
  int fd_;
};

StdStream& Stdin();
StdStream& Stdout();
StdStream& Stderr();

}  // namespace zu::base
