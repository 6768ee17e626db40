// The terminal's width on a pseudo-terminal, read at start and again after
// the window is resized, as the SIGWINCH that a resize sends tells.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/terminal.h"

namespace zu::base {
namespace {

// What arrives on `fd` until `want` is in it, or for five seconds.
std::string readUntil(int fd, const std::string& want) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(Terminal, WidthAtStartAndAfterAResize) {
  winsize ws{};
  ws.ws_col = 57;
  ws.ws_row = 20;
  int term = -1;
  const pid_t pid = ::forkpty(&term, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    WatchTerminalSize();
    std::string s =
        "width " + std::to_string(TerminalWidth(StdFd::kOut)) + " resized " + (TerminalResized() ? "yes" : "no") + "\n";
    (void)!::write(1, s.data(), s.size());
    for (int i = 0; i < 500 && !TerminalResized(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s = "now " + std::to_string(TerminalWidth(StdFd::kOut)) + "\n";
    (void)!::write(1, s.data(), s.size());
    ::_exit(0);
  }
  const std::string first = readUntil(term, "\n");
  EXPECT_NE(first.find("width 57 resized no"), std::string::npos) << first;
  ws.ws_col = 133;
  ASSERT_EQ(::ioctl(term, TIOCSWINSZ, &ws), 0);
  const std::string second = readUntil(term, "now");
  EXPECT_NE((first + second).find("now 133"), std::string::npos) << first + second;
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ::close(term);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

}  // namespace
}  // namespace zu::base
