// Tests of the standard streams on POSIX hosts: write failures come back as
// errors, and non-blocking descriptors are waited on rather than given up.
#include "base/console.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace zu::base {
namespace {

TEST(StdStreamTest, FailedWritesAreErrors) {
  IgnoreBrokenPipe();
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int closed = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_EQ(::close(closed), 0);
  int broken[2];
  ASSERT_EQ(::pipe2(broken, O_CLOEXEC), 0);
  ::close(broken[0]);
  const std::pair<int, std::string> cases[] = {
      {full, "No space left on device"},
      {closed, "Bad file descriptor"},
      {broken[1], "Broken pipe"},
  };
  for (const auto& [fd, cause] : cases) {
    SCOPED_TRACE(cause);
    StdStream s(fd);
    IoResult r = s.Write("some bytes\n");
    EXPECT_EQ(r.n, 0u);
    EXPECT_EQ(r.err.message(), "write descriptor " + std::to_string(fd) + ": " + cause);
  }
  ::close(full);
  ::close(broken[1]);
}

void setNonBlocking(int fd) { ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// A program started with its standard output and error closed: the files
// it opens later never take their descriptors, so what it means to print
// fails instead of landing in one of those files.
TEST(StdStreamTest, ClosedStandardDescriptorsAreNeverReused) {
  const std::string path = ::testing::TempDir() + "console-reuse-" + std::to_string(::getpid());
  ASSERT_TRUE(std::ofstream(path) << "contents\n");
  EXPECT_EXIT(
      {
        ::close(1);
        ::close(2);
        PrepareStdio();
        const int fd = ::open(path.c_str(), O_RDWR);
        const bool failed = Stdout().Write("out\n").err && Stderr().Write("err\n").err;
        std::_Exit(fd > 2 && failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "contents\n");
  ::unlink(path.c_str());
}

TEST(StdStreamTest, NonBlockingWriteToASlowReaderDeliversEverything) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ::fcntl(p[1], F_SETPIPE_SZ, 4096);  // the smallest pipe fills at once
  setNonBlocking(p[1]);
  std::string want;
  for (int i = 0; want.size() < 1000000; i++) want += "line " + std::to_string(i) + "\n";
  std::string got;
  std::thread reader([&] {
    char buf[512];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  });
  StdStream s(p[1]);
  IoResult r = s.Write(want);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  EXPECT_EQ(r.n, want.size());
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes arrived";
}

// The state letter of a thread of this process ('S' while it sleeps).
char threadState(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

TEST(StdStreamTest, NonBlockingReadWaitsForData) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  setNonBlocking(p[0]);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  IoResult r;
  char buf[64];
  std::thread reader([&] {
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    r = StdStream(p[0]).Read(std::span<char>(buf, sizeof buf));
    done = true;
  });
  // The read must be waiting on the empty pipe before anything is written.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done && (tid == 0 || threadState(tid) != 'S') && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(done) << "the read gave up on an empty pipe: " << r.err.message();
  ASSERT_EQ(::write(p[1], "hello", 5), 5);
  reader.join();
  EXPECT_FALSE(r.err) << r.err.message();
  EXPECT_EQ(std::string(buf, r.n), "hello");

  ::close(p[1]);  // the end of input still ends it
  EXPECT_TRUE(StdStream(p[0]).Read(std::span<char>(buf, sizeof buf)).err.Is(Eof()));
  ::close(p[0]);
}

}  // namespace
}  // namespace zu::base
