// A skipped test's reason, picked from its output line by line.
#include "report/skip_reason.h"

namespace zu::report {

namespace {

// Keeps the lines a skipped test logged itself and joins them. SkipReason strips a line's
// indentation before this check, so an indented "--- SKIP:" is dropped too.
bool progressOrReport(std::string_view l) {
  for (std::string_view marker :
       {"=== RUN", "=== PAUSE", "=== CONT", "--- SKIP:", "--- PASS:", "--- FAIL:", "--- BENCH:"}) {
    if (l.starts_with(marker)) return true;
  }
  return false;
}

}  // namespace

std::string SkipReason(std::string_view output) {
  std::string msg;
  std::string_view rest = output;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    // A last line without a line feed takes all of rest; npos + 1 would wrap to 0 and the loop
    // would never end.
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const size_t first = l.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    l.remove_prefix(first);
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.remove_suffix(1);
    if (progressOrReport(l)) continue;
    if (!msg.empty()) msg.push_back('\n');
    msg.append(l);
  }
  return msg;
}

}  // namespace zu::report
