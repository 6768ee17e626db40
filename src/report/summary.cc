// The summary text, from the model's packages, failures, bad lines and
// slowest tests, every name and output made safe for a terminal.
#include "report/summary.h"

#include <string_view>

#include "report/seconds_text.h"
#include "report/terminal_text.h"

namespace zu::report {

std::string CountOf(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string TotalsLine(const Report& r) {
  const Counts c = r.totals();
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped;
  std::string total = "Total: " + CountOf(c.tests, "test", "tests") + " (" + std::to_string(passed) + " passed, " +
                      std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped";
  if (c.errors) total += ", " + std::to_string(c.errors) + " did not finish";
  total += ") in " + Seconds2(c.time) + " s";
  if (r.badLines()) {
    total += "; " + CountOf(r.badLines(), "line that is not an event", "lines that are not events");
  }
  if (r.events() == 0) total += "; no events";
  return total;
}

std::string Summary(const Report& r, SummaryStyle style) {
  auto paint = [&](const char* code, std::string_view s) {
    return style.color ? std::string("\x1b[") + code + "m" + std::string(s) + "\x1b[0m" : std::string(s);
  };
  auto packageName = [](const std::string& name) { return name.empty() ? "(no package)" : TerminalName(name); };
  std::string s;
  if (!style.quiet) {
    for (size_t i = 0; i < r.packageCount(); i++) {
      const Package& p = r.packageAt(i);
      std::string verdict;
      if (p.Failed()) {
        verdict = paint("1;31", "FAIL    ");
      } else if (p.results == 0) {
        verdict = paint("33", "no tests");
      } else {
        verdict = paint("32", "ok      ");
      }
      s += verdict + "  " + packageName(p.name) + "  " + Seconds2(p.elapsed) + " s";
      if (!p.final) s += "  (no final event)";
      if (!p.programEnd.empty()) s += "  (" + TerminalName(p.programEnd) + ")";
      s += "\n";
    }
  }
  for (const Failure& f : r.failures()) {
    s += "\n";
    const char* what = f.outcome == Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ";
    s += paint("1;31", what) + TerminalName(f.test) + " (" + packageName(f.package);
    if (f.elapsed) s += ", " + Seconds2(*f.elapsed) + " s";
    s += ")\n";
    const size_t before = s.size();
    AppendTerminalText(s, f.output, {.color = style.color});
    if (s.size() > before && s.back() != '\n' && !s.ends_with("\n\x1b[0m")) s += "\n";
  }
  const std::vector<BadLineNote>& notes = r.badLineNotes();
  if (!notes.empty()) {
    s += "\nLines that are not events:\n";
    for (const auto& n : notes) {
      s +=
          "  " + TerminalName(n.where) + ": " + n.reason + ": " + TerminalName(n.text) + (n.cut ? " [...]" : "") + "\n";
    }
    if (r.badLines() > notes.size()) s += "  and " + std::to_string(r.badLines() - notes.size()) + " more\n";
  }
  if (!style.quiet && style.slowest && !r.slowest().empty()) {
    s += "\nSlowest tests:\n";
    for (const SlowTest& t : r.slowest()) {
      s += "  " + Seconds2(t.elapsed) + " s  " + TerminalName(t.test) + " (" + packageName(t.package) + ")\n";
    }
  }
  if (!r.interrupted().empty()) {
    s += "\n" + paint("1;31", r.interrupted() + ": the report covers the events read until then") + "\n";
  }
  s += (s.empty() ? "" : "\n") + paint(r.Passed() && r.interrupted().empty() ? "32" : "1;31", TotalsLine(r)) + "\n";
  return s;
}

}  // namespace zu::report
