// The status line's text, from the model's progress: never negative times,
// two decimals.
#include "report/status_line.h"

#include <algorithm>

#include "report/seconds_text.h"

namespace zu::report {

namespace {
constexpr size_t kStatusWidth = 200;
}

std::string StatusLine(const Report& r) {
  const Progress pr = r.progress();
  const int64_t nowNanos = r.now();
  std::string s = std::to_string(pr.passed) + " passed, " + std::to_string(pr.failed) + " failed, " +
                  std::to_string(pr.skipped) + " skipped";
  if (pr.oldest) {
    s += "; running " + *pr.oldest + " (" +
         Seconds2(static_cast<double>(std::max<int64_t>(0, nowNanos - pr.oldestStartNanos)) / 1e9) + " s)";
  }
  return s;
}

std::string StatusRedraw(std::string line) {
  if (line.size() > kStatusWidth) line.resize(kStatusWidth);
  return std::string(kStatusClear) + line;
}

}  // namespace zu::report
