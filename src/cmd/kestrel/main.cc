// The kestrel command: prints the build ID of one file, or with -w
// recomputes the ID's content hash and rewrites the ID in place.
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/flags.h"
#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace {

// The logger: a fixed prefix and no date, time or source position.
constexpr std::string_view logPrefix = "kestrel: ";

// Logs `message` as one line on standard error.
void log(std::string_view message) {
  std::string line(logPrefix);
  line += message;
  if (!line.ends_with('\n')) line += '\n';
  (void)zu::base::Stderr().Write(line);  // standard error is the last resort: nowhere to report its failure
}

// Logs `message`; the run then ends with status 1.
int fatal(std::string_view message) {
  log(message);
  return 1;
}

// Prints the usage line and the option summary; the run then ends with
// status 2, whether or not standard error took the text.
void usage(zu::base::FlagSet& flags) {
  (void)zu::base::Stderr().Write("usage: zu tool kestrel [-w] file\n");  // status 2 either way
  flags.PrintDefaults();
}

// Prints `id` and a newline: status 0 only when every byte was written. A
// standard stream reports any write it did not finish as an error that
// names the stream ("write standard output: ...").
int print(const std::string& id) {
  zu::base::IoResult res = zu::base::Stdout().Write(id + "\n");
  return res.err ? fatal(res.err.message()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  zu::base::PrepareStdio();
  zu::base::FlagSet flags(zu::base::Stderr());
  bool* wflag = flags.Bool("w", false, "write build ID");
  flags.SetUsage([&flags] { usage(flags); });
  if (flags.Parse(zu::base::Args(argc, argv))) return 2;  // the parser has printed its message and the usage
  if (flags.Args().size() != 1) {
    usage(flags);
    return 2;
  }
  const std::string file = flags.Args()[0];

  if (*wflag) {
    // The ID rewritten is the one the file carries under the rewrite's lock.
    // A record of an earlier rewrite that was refused is told of, and the
    // run goes on.
    zu::base::Result<std::string> written =
        zu::kestrel::RewriteBuildId(file, [](const std::string& line) { log(line); });
    return !written.ok() ? fatal(written.error().message()) : 0;
  }
  zu::kestrel::IdResult id = zu::kestrel::ReadBuildId(file);
  if (!id.ok()) return fatal(id.error().message());
  return print(id.value());
}
