// A stand-in test program for the command's end-to-end tests: it runs the
// steps named on its command line, writing to its streams, exiting, being
// killed, catching signals, or leaving a grandchild holding its output open.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void put(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// Writes `count` numbered lines, odd ones to standard error, each with one
// write, so the merged stream must show them in order.
void flood(long count) {
  std::string line;
  for (long i = 0; i < count; i++) {
    line = (i % 2 ? "err " : "out ") + std::to_string(i) + " <&> padding padding padding padding\n";
    put(i % 2 ? 2 : 1, line);
  }
}

// What the handler of each caught signal writes.
const char* trapText[NSIG];

void trapped(int sig) { put(1, trapText[sig]); }

// Writes this process's id to `path`, whole or not at all.
void writePid(const std::string& path) {
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  put(fd, std::to_string(::getpid()));
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
}

}  // namespace

// Steps: out TEXT | err TEXT | flood COUNT | closeout | sleep MS |
// grandchild MS TEXT | waitfile PATH | stdin | args | kill SIGNAL | exit CODE |
// pidfile PATH | trap SIGNAL TEXT. A caught signal (trap) writes TEXT to
// standard output and cuts a running sleep short.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    const std::string_view step = argv[i];
    const char* arg = i + 1 < argc ? argv[i + 1] : "";
    if (step == "out") {
      put(1, arg), i++;
    } else if (step == "err") {
      put(2, arg), i++;
    } else if (step == "flood") {
      flood(std::atol(arg)), i++;
    } else if (step == "closeout") {
      ::close(1);
    } else if (step == "sleep") {
      ::usleep(static_cast<useconds_t>(std::atol(arg)) * 1000), i++;
    } else if (step == "grandchild") {
      const char* text = i + 2 < argc ? argv[i + 2] : "";
      if (::fork() == 0) {
        ::usleep(static_cast<useconds_t>(std::atol(arg)) * 1000);
        put(1, text);
        ::_exit(0);
      }
      i += 2;
    } else if (step == "waitfile") {
      // Up to 20 seconds for the test to create the file.
      int tries = 0;
      while (::access(arg, F_OK) != 0 && ++tries < 2000) ::usleep(10000);
      if (tries == 2000) put(1, "waitfile timed out\n");
      i++;
    } else if (step == "stdin") {
      char buf[256];
      ssize_t n = ::read(0, buf, sizeof buf);
      put(1, "stdin read " + std::to_string(n) + "\n");
    } else if (step == "args") {
      for (int j = i + 1; j < argc; j++) put(1, std::string("arg ") + argv[j] + "\n");
      return 0;
    } else if (step == "kill") {
      ::kill(::getpid(), std::atoi(arg));
      ::pause();
    } else if (step == "pidfile") {
      writePid(arg), i++;
    } else if (step == "trap") {
      const int sig = std::atoi(arg);
      trapText[sig] = i + 2 < argc ? argv[i + 2] : "";
      struct sigaction sa = {};
      sa.sa_handler = trapped;  // no SA_RESTART: the sleep ends early
      ::sigaction(sig, &sa, nullptr);
      i += 2;
    } else if (step == "exit") {
      return std::atoi(arg);
    } else {
      std::fprintf(stderr, "unknown step %s\n", argv[i]);
      return 100;
    }
  }
  return 0;
}
