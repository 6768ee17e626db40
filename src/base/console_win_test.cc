// Tests of the console side on Windows, through the test program started as
// a child: binary standard streams, UTF-8 arguments, failed writes.
#include "base/console.h"

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include "base/process.h"
#include "testing/support.h"
#include "testing/win_test_child.h"

namespace zu::base {
namespace {

std::string RunChild(const std::string& act, std::vector<std::string> args) {
  testing::CollectSink sink;
  Error err =
      base::Run(MakeCommand(testing::wintest::SelfPath(), testing::wintest::ChildArgs(act, std::move(args))), sink);
  EXPECT_FALSE(err) << err.message();
  return sink.data;
}

TEST(ConsoleWinTest, BinaryStdioTranslatesNoByte) {
  // In text mode the runtime would send "a\r\nb\r\r\n".
  EXPECT_EQ(RunChild("binary", {}), "a\nb\r\n");
}

TEST(ConsoleWinTest, AWriteToAClosedDescriptorIsAnError) {
  int fd = _open("NUL", _O_WRONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_close(fd), 0);
  IoResult r = StdStream(fd).Write("some bytes\n");
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.message(), "write descriptor " + std::to_string(fd) + ": Bad file descriptor");
}

TEST(ConsoleWinTest, AWriteToAPipeWithoutAReaderIsABrokenPipe) {
  int fds[2];
  ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
  ASSERT_EQ(_close(fds[0]), 0);
  IoResult r = StdStream(fds[1]).Write("some bytes\n");
  EXPECT_EQ(r.n, 0u);
  EXPECT_EQ(r.err.message(), "write descriptor " + std::to_string(fds[1]) + ": Broken pipe");
  EXPECT_EQ(_close(fds[1]), 0);
}

TEST(ConsoleWinTest, ArgsAreUtf8) {
  EXPECT_EQ(RunChild("argsutf8", {"gr\xc3\xbc\xc3\x9f", "\xe2\x82\xac 5", "\xf0\x9f\x98\x80", ""}),
            "[gr\xc3\xbc\xc3\x9f]\n[\xe2\x82\xac 5]\n[\xf0\x9f\x98\x80]\n[]\n");
}

}  // namespace
}  // namespace zu::base
