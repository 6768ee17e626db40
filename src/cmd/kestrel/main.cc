// The kestrel command: prints the build ID of one file, or with -w
// recomputes the ID's content hash and rewrites the ID in place.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/file.h"
#include "base/flags.h"
#include "base/io.h"
#include "base/quote.h"
#include "kestrel/kestrel.h"
#include "kestrel/rewrite.h"

namespace {

// Writes straight to a standard stream's descriptor, unbuffered and
// untranslated, so each Write is one system call where the bytes allow.
class fdWriter final : public base::Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  base::IoResult Write(std::string_view bytes) override {
    size_t done = 0;
    while (done < bytes.size()) {
      size_t n = bytes.size() - done;
      if (n > (1u << 30)) n = 1u << 30;
#ifdef _WIN32
      int w = ::_write(fd_, bytes.data() + done, static_cast<unsigned>(n));
#else
      ssize_t w = ::write(fd_, bytes.data() + done, n);
#endif
      if (w <= 0) return {done, base::Error::New("write failed")};
      done += static_cast<size_t>(w);
    }
    return {done, base::Error()};
  }

 private:
  int fd_;
};

fdWriter stdoutWriter(1);
fdWriter stderrWriter(2);

// The logger: a fixed prefix and no date, time or source position.
constexpr std::string_view logPrefix = "kestrel: ";

// Logs `message` as one line on standard error and ends with status 1.
[[noreturn]] void fatal(std::string_view message) {
  std::string line(logPrefix);
  line += message;
  if (!line.ends_with('\n')) line += '\n';
  stderrWriter.Write(line);
  std::exit(1);
}

// Prints the usage line and the option summary, and ends with status 2.
[[noreturn]] void usage(base::FlagSet& flags) {
  stderrWriter.Write("usage: zu tool kestrel [-w] file\n");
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
  stdoutWriter.Write(id + "\n");
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
#endif
  base::FlagSet flags(stderrWriter);
  bool* wflag = flags.Bool("w", false, "write build ID");
  flags.SetUsage([&flags] { usage(flags); });
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (flags.Parse(args)) std::exit(2);  // the usage function has already ended the run
  if (flags.Args().size() != 1) usage(flags);
  const std::string file = flags.Args()[0];

  kestrel::IdResult id = kestrel::ReadFile(file);
  if (id.err) fatal(id.err.message());
  if (*wflag) runWrite(file, id.value);
  runRead(id.value);
}
