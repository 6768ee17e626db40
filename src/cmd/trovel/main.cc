// The trovel command: converts the verbose text of a test program, read from
// standard input or captured from a program it starts, into JSON event lines.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/flags.h"
#include "base/process.h"
#include "zu/base/io.h"
#include "zu/trovel/converter.h"

namespace {

// Bytes read from standard input at a time.
constexpr size_t readSize = 32768;

// Counts the bytes of the test program's output on their way to the
// converter.
class countWriter final : public zu::base::Writer {
 public:
  explicit countWriter(zu::base::Writer& w) : w_(w) {}
  zu::base::IoResult Write(std::string_view b) override {
    n_ += static_cast<int64_t>(b.size());
    return w_.Write(b);
  }
  int64_t n() const { return n_; }

 private:
  int64_t n_ = 0;
  zu::base::Writer& w_;
};

// The option parser calls this after each of its messages and on a help
// request; Parse then fails and main ends with status 2. Standard error is
// the last resort: a failed write there has no one left to tell, and the
// status says the run failed either way.
void usage() { (void)zu::base::Stderr().Write("usage: zu tool trovel [-p pkg] [-t] [./pkg.test -test.v]\n"); }

// Copies standard input into `sink` until its end or a read error. The
// converter sends every event of a chunk on before the next read.
void copyStdin(zu::base::Writer& sink) {
  auto buf = std::make_unique<char[]>(readSize);
  for (;;) {
    const zu::base::IoResult r = zu::base::Stdin().Read(std::span<char>(buf.get(), readSize));
    // The converter accepts every byte; its Write never fails.
    if (r.n > 0) (void)sink.Write(std::string_view(buf.get(), r.n));
    if (r.err) return;
  }
}

// Runs the test program and converts its merged output. Returns the exit
// status of the command.
int runChild(const std::vector<std::string>& args, zu::trovel::Converter& c) {
  zu::base::Command cmd = zu::base::MakeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  countWriter counter(c);
  // An interrupt, a termination request or a hang-up goes on to the test
  // program, whose end is then reported like any other.
  const zu::base::Error err = zu::base::Run(cmd, counter, {.relaySignals = true});
  if (err && counter.n() <= 0) (void)c.Write("trovel: " + err.message() + "\n");
  c.Exited(err);
  (void)c.Close();
  return err ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  zu::base::PrepareStdio();
  zu::base::FlagSet flags(zu::base::Stderr());
  std::string* flagP = flags.String("p", "", "report `pkg` as the package being tested in each event");
  bool* flagT = flags.Bool("t", false, "include timestamps in events");
  flags.SetUsage(usage);
  if (flags.Parse(zu::base::Args(argc, argv))) return 2;

  zu::base::IgnoreBrokenPipe();  // a closed stdout gives ignored write errors
  const zu::trovel::Mode mode = *flagT ? zu::trovel::Mode::WithTimes : zu::trovel::Mode{};
  std::unique_ptr<zu::trovel::Converter> c = zu::trovel::NewConverter(zu::base::Stdout(), *flagP, mode);

  if (!flags.Args().empty()) return runChild(flags.Args(), *c);

  copyStdin(*c);
  (void)c->Close();
  return 0;
}
