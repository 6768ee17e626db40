// The status line's text, from the model's progress: never negative times,
// two decimals, the running test's name cut to the terminal's width.
#include "report/status_line.h"

#include "report/seconds_text.h"
#include "report/terminal_text.h"

namespace zu::report {

std::string StatusLine(const Report& r, size_t columns) {
  const Progress pr = r.progress();
  std::string after;
  if (pr.oldest) after = " (" + Seconds2(static_cast<double>(pr.oldestRunNanos) / 1e9) + " s)";
  if (pr.paused > 0) after += "; " + std::to_string(pr.paused) + " paused";
  const std::string name = pr.oldest ? TerminalName(*pr.oldest) : "";
  auto line = [&](const std::string& counts, std::string_view lead, size_t nameRoom) {
    if (!pr.oldest) return counts + after;
    std::string n = name;
    if (nameRoom > 0) FitTerminalColumns(n, nameRoom);
    return counts + std::string(lead) + n + after;
  };
  const std::string counts = std::to_string(pr.passed) + " passed, " + std::to_string(pr.failed) + " failed, " +
                             std::to_string(pr.skipped) + " skipped";
  // A terminal may wrap a line that fills its last column.
  const size_t room = columns > 1 ? columns - 1 : columns;
  std::string s = line(counts, "; running ", 0);
  if (room == 0 || TerminalColumns(s) <= room) return s;
  // Too wide: the counts that are not zero, and the name cut to the rest.
  std::string brief;
  for (auto [n, word] : {std::pair{pr.passed, " passed"}, {pr.failed, " failed"}, {pr.skipped, " skipped"}}) {
    if (n == 0) continue;
    brief += (brief.empty() ? "" : ", ") + std::to_string(n) + word;
  }
  if (brief.empty()) brief = "0 passed";
  const size_t fixed = TerminalColumns(brief) + 2 + TerminalColumns(after);
  // Room for a few characters of the name, or the counts alone.
  s = fixed + 4 <= room ? line(brief, "; ", room - fixed) : brief;
  FitTerminalColumns(s, room);
  return s;
}

std::string StatusRedraw(std::string_view line) { return std::string(kStatusClear) + std::string(line); }

}  // namespace zu::report
