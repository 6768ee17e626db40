// The status line's text, from the model's progress: never negative times,
// two decimals, the running test's name cut to the terminal's width.
#include "report/status_line.h"

#include "report/seconds_text.h"
#include "report/terminal_text.h"

namespace zu::report {

std::string StatusLine(const Report& r, size_t columns) {
  const Progress pr = r.progress();
  std::string s = std::to_string(pr.passed) + " passed, " + std::to_string(pr.failed) + " failed, " +
                  std::to_string(pr.skipped) + " skipped";
  std::string after;
  if (pr.oldest) after = " (" + Seconds2(static_cast<double>(pr.oldestRunNanos) / 1e9) + " s)";
  if (pr.paused > 0) after += "; " + std::to_string(pr.paused) + " paused";
  // A terminal may wrap a line that fills its last column.
  const size_t room = columns > 1 ? columns - 1 : columns;
  if (pr.oldest) {
    const std::string lead = "; running ";
    std::string name = TerminalName(*pr.oldest);
    if (room > 0) {
      const size_t fixed = TerminalColumns(s) + lead.size() + TerminalColumns(after);
      FitTerminalColumns(name, fixed < room ? room - fixed : 0);
    }
    s += lead + name;
  }
  s += after;
  if (room > 0) FitTerminalColumns(s, room);
  return s;
}

std::string StatusRedraw(std::string_view line) { return std::string(kStatusClear) + std::string(line); }

}  // namespace zu::report
