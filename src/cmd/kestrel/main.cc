// The kestrel command: prints the build ID of one file, or with -w
// recomputes the ID's content hash and rewrites the ID in place.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "base/flags.h"
#include "base/io.h"
#include "base/quote.h"
#include "kestrel/kestrel.h"
#include "kestrel/rewrite.h"

namespace {

// The logger: a fixed prefix and no date, time or source position.
constexpr std::string_view logPrefix = "kestrel: ";

// Logs `message` as one line on standard error and ends with status 1.
[[noreturn]] void fatal(std::string_view message) {
  std::string line(logPrefix);
  line += message;
  if (!line.ends_with('\n')) line += '\n';
  (void)base::Stderr().Write(line);  // standard error is the last resort
  std::exit(1);
}

// Prints the usage line and the option summary, and ends with status 2.
[[noreturn]] void usage(base::FlagSet& flags) {
  (void)base::Stderr().Write("usage: zu tool kestrel [-w] file\n");
  flags.PrintDefaults();
  std::exit(2);
}

// -w: rewrite the ID of `file`, whose current ID is `id`, in place. The
// content part after the last "/" becomes the hash of the file with every
// occurrence of the ID (and any Mach-O signature) as zeros. Nothing is opened
// for writing unless the new ID fits and there is something to write.
[[noreturn]] void runWrite(const std::string& file, const std::string& id) {
  if (id.empty()) fatal(file + ": no build ID to rewrite");
  const size_t slash = id.rfind('/');
  if (slash == std::string::npos) fatal(file + ": build ID " + base::Quote(id) + " has no \"/\"");

  base::Result<std::unique_ptr<base::File>> in = base::File::Open(file);
  if (in.err) fatal(in.err.message());
  kestrel::FindResult found = kestrel::FindAndHash(*in.value, id, 0);
  (void)in.value->Close();
  if (found.err) fatal(found.err.message());

  const std::string newID = id.substr(0, slash) + "/" + kestrel::HashToString(found.hash);
  if (newID.size() != id.size()) {
    fatal(file + ": build ID length mismatch " + base::Quote(id) + " vs " + base::Quote(newID));
  }
  if (found.matches.empty()) std::exit(0);

  base::Result<std::unique_ptr<base::File>> out = base::File::OpenReadWrite(file);
  if (out.err) fatal(out.err.message());
  if (base::Error err = kestrel::Rewrite(*out.value, found.matches, newID)) fatal(err.message());
  if (base::Error err = out.value->Close()) fatal(err.message());
  std::exit(0);
}

// Prints the ID of `file` and a newline.
[[noreturn]] void runRead(const std::string& id) {
  (void)base::Stdout().Write(id + "\n");
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  base::SetBinaryStdio();
  base::FlagSet flags(base::Stderr());
  bool* wflag = flags.Bool("w", false, "write build ID");
  flags.SetUsage([&flags] { usage(flags); });
  if (flags.Parse(base::Args(argc, argv))) std::exit(2);  // the usage function has already ended the run
  if (flags.Args().size() != 1) usage(flags);
  const std::string file = flags.Args()[0];

  kestrel::IdResult id = kestrel::ReadFile(file);
  if (id.err) fatal(id.err.message());
  if (*wflag) runWrite(file, id.value);
  runRead(id.value);
}
