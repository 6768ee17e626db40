// The summary text, from the model's packages, failures, bad lines and
// slowest tests.
#include "report/summary.h"

#include <string_view>

#include "report/seconds_text.h"

namespace zu::report {

namespace {

// Lines of each failed attempt of a flaky test that the summary shows.
constexpr size_t kFlakyLines = 6;

// "; attempt 2/3" after a test that ran more than once.
std::string attemptsText(size_t number, size_t of) {
  return of > 1 ? "; attempt " + std::to_string(number) + "/" + std::to_string(of) : "";
}

// The first kFlakyLines lines of `output` that are not progress lines, as
// they are (a test's own lines are indented), and how many more there are.
std::string firstLines(std::string_view output) {
  std::string s;
  size_t shown = 0, more = 0;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.starts_with("=== ")) continue;
    if (shown == kFlakyLines) {
      more++;
      continue;
    }
    s += std::string(line) + "\n";
    shown++;
  }
  if (more) s += "    [... " + std::to_string(more) + (more == 1 ? " more line]\n" : " more lines]\n");
  return s;
}

}  // namespace

std::string Summary(const Report& r, SummaryStyle style) {
  auto paint = [&](const char* code, std::string_view s) {
    return style.color ? std::string("\x1b[") + code + "m" + std::string(s) + "\x1b[0m" : std::string(s);
  };
  std::string s;
  if (!style.quiet) {
    for (size_t i = 0; i < r.packageCount(); i++) {
      const Package& p = r.packageAt(i);
      const std::string name = p.name.empty() ? "(no package)" : p.name;
      std::string verdict;
      if (p.Failed()) {
        verdict = paint("1;31", "FAIL    ");
      } else if (p.results == 0) {
        verdict = paint("33", "no tests");
      } else {
        verdict = paint("32", "ok      ");
      }
      s += verdict + "  " + name + "  " + Seconds2(p.counts.time) + " s";
      if (p.streams > 1) s += "  (" + std::to_string(p.streams) + " attempts)";
      if (!p.final) s += "  (no final event)";
      s += "\n";
    }
  }
  for (const Failure& f : r.failures()) {
    s += "\n";
    const char* what = f.outcome == Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ";
    s += paint("1;31", what) + f.test + " (" + (f.package.empty() ? "(no package)" : f.package);
    if (f.elapsed) s += ", " + Seconds2(*f.elapsed) + " s";
    s += attemptsText(f.attempts, f.attempts) + ")\n";
    s += f.output;
    if (!f.output.empty() && f.output.back() != '\n') s += "\n";
  }
  // Tests that passed when run again: each failed attempt's first lines.
  for (const Failure& f : r.flaky()) {
    s += "\n" + paint("33", "--- FLAKY: ") + f.test + " (" + (f.package.empty() ? "(no package)" : f.package);
    if (f.elapsed) s += ", " + Seconds2(*f.elapsed) + " s";
    s += "; passed on attempt " + std::to_string(f.attempts) + "/" + std::to_string(f.attempts) + ")\n";
    for (const EarlierAttempt& a : f.earlier) {
      s += "  attempt " + std::to_string(a.number) + "/" + std::to_string(f.attempts) +
           (a.outcome == Outcome::kFail ? " failed" : " did not finish");
      if (a.elapsed) s += " (" + Seconds2(*a.elapsed) + " s)";
      s += ":\n" + firstLines(a.output);
    }
  }
  const std::vector<BadLineNote>& notes = r.badLineNotes();
  if (!notes.empty()) {
    s += "\nLines that are not events:\n";
    for (const auto& n : notes) s += "  " + n.where + ": " + n.reason + "\n";
    if (r.badLines() > notes.size()) s += "  and " + std::to_string(r.badLines() - notes.size()) + " more\n";
  }
  if (!style.quiet && !r.slowest().empty()) {
    s += "\nSlowest tests:\n";
    for (const SlowTest& t : r.slowest()) {
      s += "  " + Seconds2(t.elapsed) + " s  " + t.test + " (" + t.package + ")\n";
    }
  }
  const Counts c = r.totals();
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped - c.flaky;
  std::string total = "Total: " + std::to_string(c.tests) + " tests (" + std::to_string(passed) + " passed, " +
                      (c.flaky ? std::to_string(c.flaky) + " flaky, " : "") + std::to_string(c.failures) + " failed, " +
                      std::to_string(c.skipped) + " skipped";
  if (c.errors) total += ", " + std::to_string(c.errors) + " did not finish";
  total += ") in " + Seconds2(c.time) + " s";
  if (r.badLines()) total += "; " + std::to_string(r.badLines()) + " lines that are not events";
  if (r.events() == 0) total += "; no events";
  s += (s.empty() ? "" : "\n") + paint(r.Passed() ? "32" : "1;31", total) + "\n";
  return s;
}

}  // namespace zu::report
