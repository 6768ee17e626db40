// The trovel-report command: reads event lines from files, standard input or
// a test program it runs through the converter, and writes a JUnit XML
// report, an HTML page and a readable summary. The driver: options in, the
// report files resolved, one call into the library, errors printed.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/flags.h"
#include "base/quote.h"
#include "base/terminal.h"
#include "report/duration.h"
#include "report/event_files.h"
#include "report/live_report.h"
#include "report/report_file.h"
#include "report/report_outputs.h"
#include "report/run_mode.h"
#include "report/shard.h"

#ifndef ZU_VERSION
// This fallback holds when the build defines no version. The value has to be a string literal,
// because -version joins it to the text beside it by literal concatenation.
#define ZU_VERSION "0"
#endif

namespace {

namespace base = zu::base;
namespace report = zu::report;

// The slowest tests the Markdown lists when -slowest does not say.
constexpr size_t kMarkdownSlowest = 10;

// The text is fixed and repeats the defaults that main gives to its flags, such as 10 for
// -retries-max, so a changed option or default has to be changed in both places. It is the flag
// set's usage callback, and main also calls it directly after some of its own error messages.
void usage() {
  (void)base::Stderr().Write(
      "usage: trovel-report [options] [file ...]\n"
      "       trovel-report [options] -- program [arg ...]\n"
      "options:\n"
      "  -junit FILE            write the JUnit XML report to FILE (-: standard output)\n"
      "  -html FILE             write the HTML report to FILE (-: standard output)\n"
      "  -markdown FILE         write the summary as Markdown to FILE, for a CI job's page (-: standard output)\n"
      "  -json FILE             with a program: also keep its event lines in FILE\n"
      "  -p PKG                 with a program: the package name of its events\n"
      "  -test-timeout DURATION with a program: end it when a test has run longer than this (60s, 5m)\n"
      "  -test-timeout-grace DURATION  how long it has after SIGQUIT before it is killed (default 5s)\n"
      "  -slow DURATION         with a program: name each test still running after this\n"
      "  -shard K/N|auto        with a program: run only shard K of N of its top-level tests\n"
      "  -shard-times FILE      event files of an earlier run, to split the shards by their times\n"
      "  -retries N             with a program: run the failed tests again, up to N more times\n"
      "  -retries-max M         skip the reruns when more than M tests failed (default 10)\n"
      "  -parents MODE          all, explained or leaves: how tests with subtests appear (default all)\n"
      "  -slowest N             list the N slowest tests in the summary\n"
      "  -max-output BYTES      output kept per test and per package (default 1048576)\n"
      "  -flaky pass|fail       whether a test that passed only when run again passes (default pass)\n"
      "  -color WHEN            auto, always or never (default auto)\n"
      "  -lines WHAT            tests, packages, dots or output: what to write as tests finish (default tests)\n"
      "  -quiet                 no lines as tests finish; a summary of only the failures and the totals\n"
      "  -version               print the version\n");
}

// Only prints: the caller still has to return the exit status itself.
void fatal(const std::string& message) { (void)base::Stderr().Write("trovel-report: " + message + "\n"); }

// A decimal count, the whole text.
std::optional<uint64_t> parseCount(const std::string& s) {
  // Nineteen digits at most keep the sum below from overflowing: 9999999999999999999 is still less
  // than 2^64. Leading zeros count towards the length, so a 1 after nineteen zeros is refused.
  if (s.empty() || s.size() > 19) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    // A sign, a space or a unit makes the whole text invalid: "1k" is refused, not read as 1.
    if (c < '0' || c > '9') return std::nullopt;
    // For "42", v is 4 after the first digit and 4 * 10 + 2 = 42 after the second.
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Prints a conclusion's errors and gives its exit status.
int finish(const report::Conclusion& c) {
  // Printing errors does not alter the status: the conclusion carries its own.
  for (const base::Error& err : c.errors) fatal(err.message());
  return c.status;
}

}  // namespace

int main(int argc, char** argv) {
  base::PrepareStdio();
  // Kept beyond parsing, because the test for run mode below compares it with what the parser left
  // over.
  const std::vector<std::string> args = base::Args(argc, argv);
  base::FlagSet flags(base::Stderr());
  // Each of these pointers holds its default until Parse runs, so values are read only after it.
  // Numbers and durations are declared as strings and checked further down, where main words the
  // error.
  std::string* junit = flags.String("junit", "", "write the JUnit XML report to `FILE`");
  std::string* html = flags.String("html", "", "write the HTML report to `FILE`");
  std::string* markdown = flags.String("markdown", "", "write the summary as Markdown to `FILE`");
  std::string* lines = flags.String("lines", "tests", "tests, packages, dots or output");
  std::string* json = flags.String("json", "", "with a program: also keep its event lines in `FILE`");
  std::string* pkg = flags.String("p", "", "with a program: the package name of its events");
  std::string* testTimeout =
      flags.String("test-timeout", "", "end the program when a test has run longer than `DURATION`");
  std::string* grace = flags.String("test-timeout-grace", "5s", "the `DURATION` between SIGQUIT and the kill");
  std::string* slow = flags.String("slow", "", "name each test still running after `DURATION`");
  std::string* shard = flags.String("shard", "", "run only shard `K/N` (or auto) of the top-level tests");
  std::vector<std::string>* shardTimes = flags.List("shard-times", "split the shards by the times in event `FILE`");
  std::string* retries = flags.String("retries", "0", "run the failed tests again, up to `N` more times");
  std::string* retriesMax = flags.String("retries-max", "10", "skip the reruns when more than `M` tests failed");
  std::string* parents = flags.String("parents", "all", "all, explained or leaves");
  std::string* slowest = flags.String("slowest", "0", "list the `N` slowest tests");
  std::string* maxOutput = flags.String("max-output", "1048576", "output kept per test and per package");
  std::string* color = flags.String("color", "auto", "auto, always or never");
  std::string* flaky = flags.String("flaky", "pass", "pass or fail: a test that passed only when run again");
  bool* quiet = flags.Bool("quiet", false, "no lines as tests finish, and only the failures and the totals");
  bool* version = flags.Bool("version", false, "print the version");
  flags.SetUsage(usage);
  // A request for help ends here too, with status 2.
  if (flags.Parse(args)) return 2;
  // Answered before the values of other options are checked: -version -color blue still prints the
  // version and returns 0.
  if (*version) {
    (void)base::Stdout().Write("trovel-report " ZU_VERSION "\n");  // nowhere to report it
    return 0;
  }

  // Returns 2 so that a check can report and leave main in one statement, return bad(...).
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
  // The empty result is tested first, since *n may be read only when there is a value. 0 is
  // accepted and means no list in the summary.
  if (!n || *n > 100000) return bad(*slowest, "slowest");
  opt.slowest = static_cast<size_t>(*n);
  const std::optional<uint64_t> max = parseCount(*maxOutput);
  // The limit is inclusive: 1073741824 passes and 1073741825 is refused.
  if (!max || *max > (uint64_t{1} << 30)) return bad(*maxOutput, "max-output");
  opt.maxOutput = static_cast<size_t>(*max);
  if (*flaky != "pass" && *flaky != "fail") return bad(*flaky, "flaky");
  opt.flakyFails = *flaky == "fail";
  if (*color != "always" && *color != "auto" && *color != "never") return bad(*color, "color");
  // Checked even with -quiet, which later leaves the style unused, so a wrong -lines value is an
  // error either way.
  std::optional<report::LineStyle> lineStyle;
  if (*lines == "tests") {
    lineStyle = report::LineStyle::kTests;
  } else if (*lines == "packages") {
    lineStyle = report::LineStyle::kPackages;
  } else if (*lines == "dots") {
    lineStyle = report::LineStyle::kDots;
  } else if (*lines == "output") {
    lineStyle = report::LineStyle::kOutput;
  } else {
    return bad(*lines, "lines");
  }

  // "--" before the remaining arguments asks for run mode.
  const std::vector<std::string>& rest = flags.Args();
  // The arguments left over are the tail of args, so restAt is the index of the first of them. For
  // -quiet -- prog a, args has 4 entries and rest has 2, so restAt is 2 and args[1] is the "--".
  // The test for restAt > 0 keeps the index in range when nothing came before the tail.
  const size_t restAt = args.size() - rest.size();
  const bool runMode = restAt > 0 && args[restAt - 1] == "--";
  // Past this check run mode has at least one argument, which the use of rest[0] below relies on.
  if (runMode && rest.empty()) {
    fatal("no program after --");
    usage();
    return 2;
  }
  // Parsed before the check for a missing program, which needs the number: -retries 0 is allowed
  // without a program, -retries 2 is not.
  const std::optional<uint64_t> reruns = parseCount(*retries);
  if (!reruns || *reruns > 100) return bad(*retries, "retries");
  const std::optional<uint64_t> rerunsMax = parseCount(*retriesMax);
  if (!rerunsMax) return bad(*retriesMax, "retries-max");
  if (!runMode) {
    // An option counts as given when its text is not empty, and the first match in this order is
    // the one reported. -shard-times needs no entry: it is refused without -shard, which is
    // listed. -test-timeout-grace and -retries-max have defaults that are not empty, so this test
    // could not tell whether they were given.
    const std::pair<bool, const char*> given[] = {
        {!json->empty(), "json"}, {!pkg->empty(), "p"},       {!testTimeout->empty(), "test-timeout"},
        {!slow->empty(), "slow"}, {!shard->empty(), "shard"}, {*reruns > 0, "retries"}};
    for (auto [on, name] : given) {
      if (!on) continue;
      fatal("-" + std::string(name) + " needs a program: trovel-report [options] -- program [arg ...]");
      usage();
      return 2;
    }
  }
  report::RunModeOptions run;
  run.pkg = *pkg;
  for (auto [text, name, into] :
       {std::tuple{testTimeout, "test-timeout", &run.testTimeoutNanos},
        std::tuple{grace, "test-timeout-grace", &run.graceNanos}, std::tuple{slow, "slow", &run.slowNanos}}) {
    // An empty text leaves the field of run as it was initialised. The grace period normally gets
    // past this, as its default is 5s.
    if (text->empty()) continue;
    auto d = report::ParseDuration(*text);
    if (!d) {
      // The parser's message already quotes the value, so only the option's name is added:
      // -test-timeout "5x": unknown unit x.
      fatal("-" + std::string(name) + " " + d.error().message());
      usage();
      return 2;
    }
    *into = d.value();
  }
  if (!shard->empty()) {
    // The lookup lets the parser read environment variables by name. It keeps an unset variable
    // (no value) apart from one that is set but empty (an empty string).
    auto s = report::ParseShard(*shard, [](const std::string& name) -> std::optional<std::string> {
      const char* v = std::getenv(name.c_str());
      return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (!s) {
      fatal(s.error().message());
      return 2;
    }
    run.shard = s.value();
  }
  if (!shardTimes->empty() && !run.shard) {
    fatal("-shard-times needs -shard");
    usage();
    return 2;
  }
  run.shardTimes = *shardTimes;
  run.retries = static_cast<size_t>(*reruns);
  run.retriesMax = static_cast<size_t>(*rerunsMax);
  // Has to be set before opt is handed to LiveReport::Create.
  opt.noteResults = run.retries > 0;

  // Each report file is resolved first: one that may not be written ends
  // the run before anything is read.
  report::ReportOutputs out;
  // Stays owned by main, unlike the other three files, which move away with out. run gets only a
  // plain pointer to it, so it has to outlive RunProgram.
  std::unique_ptr<report::ReportFile> jsonFile;
  int toStdout = 0;
  for (auto [path, file] : {std::pair{junit, &out.junit}, std::pair{html, &out.html},
                            std::pair{markdown, &out.markdown}, std::pair{json, &jsonFile}}) {
    if (path->empty()) continue;
    auto f = report::ReportFile::For(*path);
    if (!f) {
      fatal(f.error().message());
      return 2;
    }
    *file = std::move(f).value();
    // Adds 1 for a file that is standard output, whether named as - or as /dev/stdout, so the
    // check below catches a mix of the two.
    toStdout += (*file)->ToStdout();
  }
  if (toStdout > 1) {
    fatal("at most one of -junit, -html, -markdown and -json can go to standard output");
    return 2;
  }
  // With a report on standard output, the summary goes to standard error.
  const base::StdFd summaryFd = toStdout ? base::StdFd::kErr : base::StdFd::kOut;
  out.summary = toStdout ? &base::Stderr() : &base::Stdout();
  // always wins over both the terminal test and NO_COLOR. With auto, a NO_COLOR that is set but
  // empty still turns colour off, since only its presence is tested. never matches neither side
  // and gives false.
  out.style.color =
      *color == "always" || (*color == "auto" && base::IsTerminal(summaryFd) && std::getenv("NO_COLOR") == nullptr);
  out.style.quiet = *quiet;
  // This and out.slowest have to be taken before the Markdown default raises opt.slowest. With
  // -markdown alone the summary keeps 0 and lists none, while opt.slowest becomes 10.
  out.style.slowest = opt.slowest > 0;
  if (!*quiet) out.lines = lineStyle;
  // The status line depends on standard error alone, so it is shown even when the summary goes to
  // a file. When the summary's stream is a terminal as well, statusSharesLines says so.
  if (base::IsTerminal(base::StdFd::kErr)) {
    out.status = &base::Stderr();
    out.statusWidth = base::TerminalWidth(base::StdFd::kErr);
    out.statusSharesLines = base::IsTerminal(summaryFd);
    base::WatchTerminalSize();  // before any thread starts
  }
  out.slowest = opt.slowest;
  if (runMode) out.junitOptions.properties.push_back({"program", report::ProgramName(rest[0])});
  if (run.shard) out.junitOptions.properties.push_back({"shard", report::ShardText(*run.shard)});
  // The Markdown lists the slowest tests even when the summary does not.
  if (out.markdown && opt.slowest == 0) opt.slowest = kMarkdownSlowest;

  base::IgnoreBrokenPipe();  // a closed stdout gives ignored write errors
  // out is moved from here, so every change to it has to come earlier.
  auto live = report::LiveReport::Create(opt, std::move(out), base::MonotonicNanos);
  if (!live) {
    fatal(live.error().message());
    return 2;
  }
  // live owns the object and lasts until main returns; r and the interrupt handler only refer to
  // it.
  report::LiveReport& r = *live.value();
  run.json = jsonFile.get();
  // Run mode leaves here, so the handler below is installed only for reading event files.
  if (runMode) return finish(report::RunProgram(r, rest, run));
  // An interrupt, a termination request or a hang-up ends the reading: the
  // reports of what came are written, and the status is 1.
  base::OnInterrupt([&r](int sig) {
    // Without a conclusion there is nothing to print. finish is called here for its messages
    // alone, and its status is dropped.
    if (std::optional<report::Conclusion> c = r.Conclude(true, "interrupted by " + base::InterruptName(sig))) {
      (void)finish(*c);
    }
  });
  // With no file names rest is empty, and the events come from standard input.
  return finish(report::ReadEventFiles(r, rest));
}
