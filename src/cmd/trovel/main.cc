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
#include "base/stream_read.h"
#include "trovel/run_program.h"
#include "zu/base/io.h"
#include "zu/trovel/converter.h"

namespace {

// Standard output as the converter's destination. The converter does not
// look at the results of its writes; this does. The first failure is
// reported on standard error, once, and every write after it is dropped:
// whatever follows could not reach the reader either.
class eventOutput final : public zu::base::Writer {
 public:
  explicit eventOutput(zu::base::Writer& w) : w_(w) {}
  zu::base::IoResult Write(std::string_view b) override {
    if (err_) return {0, err_};
    zu::base::IoResult r = w_.Write(b);
    if (r.err) {
      err_ = r.err;
      // As in usage, standard error is the last resort.
      (void)zu::base::Stderr().Write("trovel: " + err_.message() + "\n");
    }
    return r;
  }
  bool failed() const { return static_cast<bool>(err_); }

 private:
  zu::base::Writer& w_;
  zu::base::Error err_;  // the first failure
};

// The option parser calls this after each of its messages and on a help
// request; Parse then fails and main ends with status 2. Standard error is
// the last resort: a failed write there has no one left to tell, and the
// status says the run failed either way.
void usage() { (void)zu::base::Stderr().Write("usage: zu tool trovel [-p pkg] [-t] [./pkg.test -test.v]\n"); }

// Copies standard input into `sink` until its end, a read error, or a
// failure of standard output, after which there is no one to convert for.
// The converter sends every event of a chunk on before the next read.
void copyStdin(zu::base::Writer& sink, const eventOutput& out) {
  auto buf = std::make_unique<char[]>(zu::base::kReadChunk);
  for (;;) {
    const zu::base::IoResult r = zu::base::Stdin().Read(std::span<char>(buf.get(), zu::base::kReadChunk));
    // The converter accepts every byte; its Write never fails.
    if (r.n > 0) (void)sink.Write(std::string_view(buf.get(), r.n));
    if (r.err || out.failed()) return;
  }
}

// Runs the test program and converts its merged output. Returns the exit
// status of the command.
int runChild(const std::vector<std::string>& args, zu::trovel::Converter& c, const eventOutput& out) {
  zu::base::Command cmd = zu::base::MakeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  // An interrupt, a termination request or a hang-up goes on to the test
  // program, whose end is then reported like any other. Once standard output
  // has failed, the program's output is still read but no longer converted.
  const zu::base::Error err =
      zu::trovel::RunThroughConverter(c, cmd, {.relaySignals = true}, [&out] { return out.failed(); });
  return err || out.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  zu::base::PrepareStdio();
  zu::base::FlagSet flags(zu::base::Stderr());
  std::string* flagP = flags.String("p", "", "report `pkg` as the package being tested in each event");
  bool* flagT = flags.Bool("t", false, "include timestamps in events");
  flags.SetUsage(usage);
  if (flags.Parse(zu::base::Args(argc, argv))) return 2;

  // A reader that goes away gives a write error, reported like any other,
  // rather than a signal that would end trovel before its test program.
  zu::base::IgnoreBrokenPipe();
  const zu::trovel::Mode mode = *flagT ? zu::trovel::Mode::WithTimes : zu::trovel::Mode{};
  eventOutput out(zu::base::Stdout());
  std::unique_ptr<zu::trovel::Converter> c = zu::trovel::NewConverter(out, *flagP, mode);

  if (!flags.Args().empty()) return runChild(flags.Args(), *c, out);

  copyStdin(*c, out);
  c->Close();
  return out.failed() ? 1 : 0;
}
