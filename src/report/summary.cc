// The summary text, from the model's packages, failures, bad lines and
// slowest tests.
#include "report/summary.h"

#include <string_view>

#include "report/seconds_text.h"

namespace zu::report {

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
      s += verdict + "  " + name + "  " + Seconds2(p.elapsed) + " s";
      if (!p.final) s += "  (no final event)";
      s += "\n";
    }
  }
  for (const Failure& f : r.failures()) {
    s += "\n";
    const char* what = f.outcome == Outcome::kFail ? "--- FAIL: " : "--- DID NOT FINISH: ";
    s += paint("1;31", what) + f.test + " (" + (f.package.empty() ? "(no package)" : f.package);
    if (f.elapsed) s += ", " + Seconds2(*f.elapsed) + " s";
    s += ")\n";
    s += f.output;
    if (!f.output.empty() && f.output.back() != '\n') s += "\n";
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
  const uint64_t passed = c.tests - c.failures - c.errors - c.skipped;
  std::string total = "Total: " + std::to_string(c.tests) + " tests (" + std::to_string(passed) + " passed, " +
                      std::to_string(c.failures) + " failed, " + std::to_string(c.skipped) + " skipped";
  if (c.errors) total += ", " + std::to_string(c.errors) + " did not finish";
  total += ") in " + Seconds2(c.time) + " s";
  if (r.badLines()) total += "; " + std::to_string(r.badLines()) + " lines that are not events";
  if (r.events() == 0) total += "; no events";
  s += (s.empty() ? "" : "\n") + paint(r.Passed() ? "32" : "1;31", total) + "\n";
  return s;
}

}  // namespace zu::report
