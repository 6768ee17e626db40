// The trovel-report command: reads event lines from files, standard input or
// a test program it runs through the converter, and writes a JUnit XML
// report, an HTML page and a readable summary.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/flags.h"
#include "base/out_file.h"
#include "base/process.h"
#include "base/quote.h"
#include "base/stream_read.h"
#include "base/terminal.h"
#include "report/html_page.h"
#include "report/junit_writer.h"
#include "report/report.h"
#include "report/run_record.h"
#include "report/status_line.h"
#include "report/summary.h"
#include "trovel/run_program.h"
#include "zu/base/io.h"
#include "zu/trovel/converter.h"

#ifndef ZU_VERSION
#define ZU_VERSION "0"
#endif

namespace {

namespace base = zu::base;
namespace report = zu::report;

// The status line is redrawn at most this often.
constexpr int64_t kRedrawNanos = 100'000'000;

void usage() {
  (void)base::Stderr().Write(
      "usage: trovel-report [options] [file ...]\n"
      "       trovel-report [options] -- program [arg ...]\n"
      "options:\n"
      "  -junit FILE            write the JUnit XML report to FILE\n"
      "  -html FILE             write the HTML report to FILE\n"
      "  -json FILE             with a program: also keep its event lines in FILE\n"
      "  -p PKG                 with a program: the package name of its events\n"
      "  -parents MODE          all, explained or leaves: how tests with subtests appear (default all)\n"
      "  -slowest N             list the N slowest tests in the summary\n"
      "  -max-output BYTES      output kept per test and per package (default 1048576)\n"
      "  -color WHEN            auto, always or never (default auto)\n"
      "  -quiet                 show only the failures and the totals\n"
      "  -version               print the version\n");
}

void fatal(const std::string& message) { (void)base::Stderr().Write("trovel-report: " + message + "\n"); }

// A decimal count, the whole text.
std::optional<uint64_t> parseCount(const std::string& s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The report and everything that touches it from more than one thread:
// the reader (or the program's copying task), the status line's ticker and
// the interrupt handler.
struct shared {
  std::mutex mu;
  std::unique_ptr<report::Report> rep;
  std::unique_ptr<report::Spool> spool;
  std::unique_ptr<report::RunRecord> record;  // for the page
  std::string junitPath;
  std::string tmpPath;
  std::string htmlPath;
  std::string htmlTmpPath;
  size_t slowest = 0;
  bool color = false;
  bool quiet = false;
  bool status = false;  // standard error is a terminal
  bool statusShown = false;
  bool done = false;
};

// Clears the status line, if one is shown. Called with the lock held.
void clearStatus(shared& s) {
  if (!s.statusShown) return;
  (void)base::Stderr().Write("\r\x1b[K");  // the terminal has gone: nothing to clear
  s.statusShown = false;
}

// Redraws the status line in place. Called with the lock held.
void drawStatus(shared& s) {
  std::string line = report::StatusLine(*s.rep);
  if (line.size() > 200) line.resize(200);
  (void)base::Stderr().Write("\r\x1b[K" + line);  // a status line is not worth an error
  s.statusShown = true;
}

// A scratch name beside `path`, on its file system, that no other run uses.
std::string besidePath(const std::string& path) {
  return path + "." + std::to_string(base::WallNowNanos() & 0xffffffffffff);
}

// Writes a report through `body` to `tmp` and renames it over `path`, so
// that no reader sees half of it and a report that cannot be written leaves
// an earlier one at `path` untouched.
base::Error writeInPlace(const std::string& tmp, const std::string& path,
                         const std::function<base::Error(base::Writer&)>& body) {
  auto opened = base::OutputFile::Create(tmp);
  if (!opened) return opened.error();
  std::unique_ptr<base::OutputFile> out = std::move(opened).value();
  base::Error err = body(*out);
  base::Error closeErr = out->Close();
  if (!err) err = closeErr;
  if (!err) err = base::RenameOver(tmp, path);
  if (err) (void)base::RemoveFile(tmp);  // the half-written file is of no use
  return err;
}

// Ends the input, writes the JUnit file, the page and the summary. Returns
// the exit status: 0 when everything passed, 1 when something failed, 2
// when a report could not be written. Called with the lock held, once.
int conclude(shared& s, bool failedAlready) {
  s.done = true;
  clearStatus(s);
  s.rep->Finish();
  int status = s.rep->Passed() && !failedAlready ? 0 : 1;
  auto report = [&status](const std::string& tmp, const std::string& path,
                          const std::function<base::Error(base::Writer&)>& body) {
    if (path.empty()) return;
    if (base::Error err = writeInPlace(tmp, path, body)) {
      fatal(err.message());
      status = 2;
    }
  };
  report(s.tmpPath, s.junitPath, [&s](base::Writer& w) { return report::WriteJUnit(*s.rep, w); });
  report(s.htmlTmpPath, s.htmlPath, [&s](base::Writer& w) {
    return report::WriteHtml(*s.rep, *s.record, {.slowest = s.slowest > 0 ? s.slowest : 10}, w);
  });
  s.spool.reset();
  (void)base::Stdout().Write(report::Summary(*s.rep, {.color = s.color, .quiet = s.quiet}));  // nowhere to report it
  return status;
}

// Redraws the status line ten times a second while the input runs.
class ticker {
 public:
  explicit ticker(shared& s) : s_(s) {
    if (s_.status) thread_ = std::thread([this] { loop(); });
  }
  ~ticker() { stop(); }
  void stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> l(m_);
    while (!cv_.wait_for(l, std::chrono::nanoseconds(kRedrawNanos), [this] { return stopped_; })) {
      std::lock_guard<std::mutex> g(s_.mu);
      if (!s_.done && s_.rep->events() > 0) drawStatus(s_);
    }
  }
  shared& s_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::thread thread_;
};

// The converter's destination in run mode: every event line goes to the
// -json file as it is and into the report.
class eventSink final : public base::Writer {
 public:
  eventSink(shared& s, base::OutputFile* json, std::string source) : s_(s), json_(json), source_(std::move(source)) {}
  base::IoResult Write(std::string_view b) override {
    if (json_ && !jsonErr_) jsonErr_ = json_->Write(b).err;
    std::lock_guard<std::mutex> l(s_.mu);
    if (!s_.done) s_.rep->Feed(b, source_);
    return {b.size(), base::Error()};
  }
  const base::Error& jsonErr() const { return jsonErr_; }

 private:
  shared& s_;
  base::OutputFile* json_;
  std::string source_;
  base::Error jsonErr_;
};

int runProgram(shared& s, const std::vector<std::string>& args, const std::string& pkg, const std::string& jsonPath) {
  std::unique_ptr<base::OutputFile> json;
  if (!jsonPath.empty()) {
    auto f = base::OutputFile::Create(jsonPath);
    if (!f) {
      fatal(f.error().message());
      return 2;
    }
    json = std::move(f).value();
  }
  eventSink sink(s, json.get(), args[0]);
  std::unique_ptr<zu::trovel::Converter> c = zu::trovel::NewConverter(sink, pkg, zu::trovel::Mode::WithTimes);
  base::Command cmd = base::MakeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  base::Error err;
  {
    ticker t(s);
    // An interrupt, a termination request or a hang-up goes on to the
    // program, whose end is then reported like any other; a second of the
    // same kind (`timeout` sends one to the whole process group as well)
    // kills the program, and the report is still written. (A console's
    // Ctrl+C reaches the program by itself.)
    base::OutliveConsoleInterrupts();
    err = zu::trovel::RunThroughConverter(*c, cmd, {.relaySignals = true, .killOnRepeat = true});
  }
  base::Error jsonErr = sink.jsonErr();
  if (json) {
    base::Error closeErr = json->Close();
    if (!jsonErr) jsonErr = closeErr;
  }
  std::lock_guard<std::mutex> l(s.mu);
  s.rep->EndSource();
  int status = conclude(s, static_cast<bool>(err));
  if (jsonErr) {
    fatal(jsonErr.message());
    status = 2;
  }
  return status;
}

int readFiles(shared& s, const std::vector<std::string>& files) {
  // Every file is opened first, so that a name that cannot be opened ends
  // the run before anything is reported.
  std::vector<std::unique_ptr<base::InputFile>> inputs;
  for (const std::string& f : files) {
    if (f == "-") {
      inputs.emplace_back();
      continue;
    }
    auto in = base::InputFile::Open(f);
    if (!in) {
      fatal(in.error().message());
      return 2;
    }
    inputs.push_back(std::move(in).value());
  }
  if (files.empty()) inputs.emplace_back();

  base::OnInterrupt([&s](int) {
    std::lock_guard<std::mutex> l(s.mu);
    if (s.done) return;
    (void)conclude(s, true);  // the status of an interrupted run is 1 whatever happened
  });

  ticker t(s);
  auto buf = std::make_unique<char[]>(base::kFileReadChunk);
  base::Error readErr;
  bool stopped = false;
  for (size_t i = 0; i < inputs.size() && !readErr && !stopped; i++) {
    base::Reader& r = inputs[i] ? static_cast<base::Reader&>(*inputs[i]) : base::Stdin();
    const std::string source = inputs[i] ? files[i] : "standard input";
    for (;;) {
      base::IoResult got = r.Read(std::span<char>(buf.get(), base::kFileReadChunk));
      if (got.n > 0) {
        std::lock_guard<std::mutex> l(s.mu);
        if (s.done) {
          stopped = true;
          break;
        }
        s.rep->Feed(std::string_view(buf.get(), got.n), source);
      }
      if (got.err) {
        if (!got.err.Is(base::Eof())) readErr = got.err;
        break;
      }
    }
    std::lock_guard<std::mutex> l(s.mu);
    if (!s.done) s.rep->EndSource();
  }
  t.stop();
  std::lock_guard<std::mutex> l(s.mu);
  if (s.done) return 1;
  int status = conclude(s, false);
  if (readErr) {
    fatal(readErr.message());
    status = 2;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  base::PrepareStdio();
  const std::vector<std::string> args = base::Args(argc, argv);
  base::FlagSet flags(base::Stderr());
  std::string* junit = flags.String("junit", "", "write the JUnit XML report to `FILE`");
  std::string* html = flags.String("html", "", "write the HTML report to `FILE`");
  std::string* json = flags.String("json", "", "with a program: also keep its event lines in `FILE`");
  std::string* pkg = flags.String("p", "", "with a program: the package name of its events");
  std::string* parents = flags.String("parents", "all", "all, explained or leaves");
  std::string* slowest = flags.String("slowest", "0", "list the `N` slowest tests");
  std::string* maxOutput = flags.String("max-output", "1048576", "output kept per test and per package");
  std::string* color = flags.String("color", "auto", "auto, always or never");
  bool* quiet = flags.Bool("quiet", false, "show only the failures and the totals");
  bool* version = flags.Bool("version", false, "print the version");
  flags.SetUsage(usage);
  if (flags.Parse(args)) return 2;
  if (*version) {
    (void)base::Stdout().Write("trovel-report " ZU_VERSION "\n");  // nowhere to report it
    return 0;
  }

  auto bad = [](const std::string& value, const char* name) {
    fatal("invalid value " + base::Quote(value) + " for -" + name);
    usage();
    return 2;
  };
  report::Options opt;
  if (*parents == "all") {
    opt.parents = report::Parents::kAll;
  } else if (*parents == "explained") {
    opt.parents = report::Parents::kExplained;
  } else if (*parents == "leaves") {
    opt.parents = report::Parents::kLeaves;
  } else {
    return bad(*parents, "parents");
  }
  const std::optional<uint64_t> n = parseCount(*slowest);
  if (!n || *n > 100000) return bad(*slowest, "slowest");
  opt.slowest = static_cast<size_t>(*n);
  const std::optional<uint64_t> max = parseCount(*maxOutput);
  if (!max || *max > (uint64_t{1} << 30)) return bad(*maxOutput, "max-output");
  opt.maxOutput = static_cast<size_t>(*max);
  opt.junit = !junit->empty();

  shared s;
  if (*color == "always") {
    s.color = true;
  } else if (*color == "auto") {
    s.color = base::IsTerminal(base::StdFd::kOut) && std::getenv("NO_COLOR") == nullptr;
  } else if (*color != "never") {
    return bad(*color, "color");
  }
  s.quiet = *quiet;
  s.status = base::IsTerminal(base::StdFd::kErr);

  // "--" before the remaining arguments asks for run mode.
  const std::vector<std::string>& rest = flags.Args();
  const size_t restAt = args.size() - rest.size();
  const bool runMode = restAt > 0 && args[restAt - 1] == "--";
  if (runMode && rest.empty()) {
    fatal("no program after --");
    usage();
    return 2;
  }
  if (!runMode && (!json->empty() || !pkg->empty())) {
    fatal("-json and -p need a program: trovel-report [options] -- program [arg ...]");
    usage();
    return 2;
  }

  base::IgnoreBrokenPipe();  // a closed stdout gives ignored write errors
  if (opt.junit) {
    s.junitPath = *junit;
    // Beside the report, so that the rename stays on its file system.
    const std::string stem = besidePath(*junit);
    s.tmpPath = stem + ".tmp";
    auto spool = report::FileSpool::Create(stem + ".spool");
    if (!spool) {
      fatal(spool.error().message());
      return 2;
    }
    s.spool = std::move(spool).value();
  } else {
    s.spool = std::make_unique<report::MemorySpool>();
  }
  s.rep = std::make_unique<report::Report>(opt, *s.spool, base::MonotonicNanos);
  if (!html->empty()) {
    s.htmlPath = *html;
    s.htmlTmpPath = besidePath(*html) + ".tmp";
    s.slowest = opt.slowest;
    s.record = std::make_unique<report::RunRecord>();
    s.rep->AddRecorder(s.record.get());
  }

  if (runMode) return runProgram(s, rest, *pkg, *json);
  return readFiles(s, rest);
}
