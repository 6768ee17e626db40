// Test support shared by the tests of every directory: scratch directories,
// whole-file reads and writes, fixture tools run through the shell, sinks.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "zu/base/io.h"

namespace zu::testing {

// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

// Replaces the content of a file with `bytes`, creating it if need be.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// A fresh directory under the system's temporary directory, named after
// `prefix`; it is the caller's to remove (or to leave for a look at the
// fixtures). The test fails, and the result is empty, when none can be made.
std::string MakeTempDir(std::string_view prefix = "zu-test");

// A fresh directory for the fixtures of one test, removed with everything
// in it when the object goes away.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zu-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  // The path of `name` inside the directory.
  std::string Path(std::string_view name) const;
  // Writes `bytes` to `name` and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // Runs a shell command inside the directory, as Run does.
  bool Run(const std::string& cmd) const;

 private:
  std::string dir_;
};

// Fixtures come from the compilers and linkers of a POSIX build host; a
// Windows build of the tests skips the tests that need them.
#ifdef _WIN32
inline constexpr bool kHostTools = false;
#else
inline constexpr bool kHostTools = true;
#endif

// True when every tool, a bare name or a path, is found by the program
// lookup; always false without the host tools. With ZU_FIXTURE_TOOLS=required
// in the environment a missing tool also fails the test that looks for it.
bool HaveTools(std::initializer_list<std::string_view> tools);

#define ZU_SKIP_WITHOUT_HOST_TOOLS() \
  if (!::zu::testing::kHostTools) GTEST_SKIP() << "needs the build host's tools"

#define ZU_SKIP_WITHOUT_TOOLS(...)                                                       \
  do {                                                                                   \
    if (!::zu::testing::HaveTools({__VA_ARGS__})) GTEST_SKIP() << "needs " #__VA_ARGS__; \
  } while (0)

// Single-quotes `s` for the POSIX shell.
std::string ShellQuote(std::string_view s);

struct ShResult {
  int status = -1;  // exit status, or -1 when the command did not exit
  std::string out;  // standard output and standard error together
};

// Runs `cmd` with the shell and collects its merged output.
ShResult Sh(const std::string& cmd);

// Runs a fixture-building shell command; true when it exits with 0. A
// failure fails the test with the command and its output.
bool Run(const std::string& cmd);

// Runs a fixture-building command and ends the test when it fails.
#define ZU_ASSERT_RUN(cmd) ASSERT_TRUE(::zu::testing::Run(cmd))

// What a program printed on each of its streams, and how it ended.
struct Outcome {
  int status = -1;  // exit status, or -1 when the command did not exit
  std::string out, err;
};

// Runs the shell command `cmd` with its two output streams kept apart,
// passing through the files "stdout" and "stderr" of `dir`.
Outcome RunCaptured(const std::string& cmd, const std::string& dir);

// A sink that keeps everything written to it, and how it came.
class CollectSink : public base::Writer {
 public:
  base::IoResult Write(std::string_view bytes) override;
  // What each call of Write handed over, in order.
  std::vector<std::string> Pieces() const;

  std::string data;
  size_t writes = 0;          // calls of Write
  size_t largest = 0;         // the most bytes handed over in one call
  std::vector<size_t> sizes;  // the bytes of each call
  // When set, each write is kept and then answered with this failure and
  // no bytes taken, as by a destination that has gone.
  base::Error failure;
};

// A sink that refuses every write with its own error.
class FailingSink : public base::Writer {
 public:
  base::IoResult Write(std::string_view bytes) override;

  base::Error failure = base::Error::New("sink refused");
  int writes = 0;  // calls of Write
};

// `unit` repeated and cut to exactly `total` bytes.
std::string Repeat(std::string_view unit, size_t total);

}  // namespace zu::testing
