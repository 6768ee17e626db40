// The trovel command: converts the verbose text of a test program, read from
// standard input or captured from a program it starts, into JSON event lines.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/flags.h"
#include "base/io.h"
#include "base/process.h"
#include "trovel/converter.h"

namespace {

// Bytes read from standard input at a time.
constexpr size_t readSize = 32768;
// The most bytes of event lines gathered before they are written: memory
// stays bounded however many events one chunk causes.
constexpr size_t gatherLimit = 64 * 1024;

// Writes all of `b` to a descriptor, retrying after interruptions and short
// writes; stops at the first real failure.
base::IoResult writeAll(int fd, std::string_view b) {
  size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {done, base::Error::New("write failed")};
    done += static_cast<size_t>(n);
  }
  return {done, base::Error()};
}

class fdWriter final : public base::Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  base::IoResult Write(std::string_view b) override { return writeAll(fd_, b); }

 private:
  int fd_;
};

// Standard output. The converter writes one event line at a time; the lines
// are gathered in a fixed buffer and go out in one write per input chunk
// (see chunkWriter), or earlier when the buffer is full. Failures are
// ignored, as the converter ignores them.
class stdoutSink final : public base::Writer {
 public:
  stdoutSink() : buf_(std::make_unique<char[]>(gatherLimit)) {}
  base::IoResult Write(std::string_view b) override {
    if (b.size() > gatherLimit - len_) {
      Flush();
      if (b.size() > gatherLimit) {
        writeAll(STDOUT_FILENO, b);
        return {b.size(), base::Error()};
      }
    }
    std::memcpy(buf_.get() + len_, b.data(), b.size());
    len_ += b.size();
    return {b.size(), base::Error()};
  }
  void Flush() {
    writeAll(STDOUT_FILENO, std::string_view(buf_.get(), len_));
    len_ = 0;
  }

 private:
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
};

// Feeds one chunk to the converter and then sends every event that the
// chunk caused to standard output, before the next chunk is read.
class chunkWriter final : public base::Writer {
 public:
  chunkWriter(trovel::Converter& c, stdoutSink& out) : c_(c), out_(out) {}
  base::IoResult Write(std::string_view b) override {
    base::IoResult r = c_.Write(b);
    out_.Flush();
    return r;
  }

 private:
  trovel::Converter& c_;
  stdoutSink& out_;
};

// Counts the bytes of the test program's output on their way to the
// converter.
class countWriter final : public base::Writer {
 public:
  explicit countWriter(base::Writer& w) : w_(w) {}
  base::IoResult Write(std::string_view b) override {
    n_ += static_cast<int64_t>(b.size());
    return w_.Write(b);
  }
  int64_t n() const { return n_; }

 private:
  int64_t n_ = 0;
  base::Writer& w_;
};

[[noreturn]] void usage() {
  writeAll(STDERR_FILENO, "usage: zu tool trovel [-p pkg] [-t] [./pkg.test -test.v]\n");
  std::exit(2);
}

// A closed standard output must give write errors, which are ignored, rather
// than end the program. A handler (unlike ignoring the signal) is reset for
// the test program when it starts.
extern "C" void ignoreSignal(int) {}

void keepRunningOnBrokenPipe() {
#ifdef SIGPIPE
  struct sigaction sa = {};
  sa.sa_handler = ignoreSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
#endif
}

// Copies standard input into `sink` until its end or a read error.
void copyStdin(base::Writer& sink) {
  auto buf = std::make_unique<char[]>(readSize);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf.get(), readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sink.Write(std::string_view(buf.get(), static_cast<size_t>(n)));
  }
}

// Runs the test program and converts its merged output. Returns the exit
// status of the command.
int runChild(const std::vector<std::string>& args, trovel::Converter& c, stdoutSink& out) {
  base::Command cmd = base::MakeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  chunkWriter toConverter(c, out);
  countWriter counter(toConverter);
  const base::Error err = base::Run(cmd, counter);
  if (err && counter.n() <= 0) c.Write("trovel: " + err.message() + "\n");
  c.Exited(err);
  c.Close();
  out.Flush();
  return err ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  base::SetBinaryStdio();
  fdWriter stderrWriter(STDERR_FILENO);
  base::FlagSet flags(stderrWriter);
  std::string* flagP = flags.String("p", "", "report `pkg` as the package being tested in each event");
  bool* flagT = flags.Bool("t", false, "include timestamps in events");
  flags.SetUsage(usage);
  if (flags.Parse(base::Args(argc, argv))) usage();

  keepRunningOnBrokenPipe();
  const trovel::Mode mode = *flagT ? trovel::WithTimes : 0;
  stdoutSink out;
  std::unique_ptr<trovel::Converter> c = trovel::NewConverter(out, *flagP, mode);

  if (!flags.Args().empty()) return runChild(flags.Args(), *c, out);

  chunkWriter toConverter(*c, out);
  copyStdin(toConverter);
  c->Close();
  out.Flush();
  return 0;
}
