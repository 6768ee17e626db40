// The summary printed at the end of a run: a line per package, each failed
// or unfinished case with its output, each flaky case with the first lines
// of its failed attempts, the lines that are not events, the slowest tests
// and the totals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

struct SummaryStyle {
  bool color = false;   // verdicts and totals in SGR colours
  bool quiet = false;   // only the failures, the bad lines and the totals
  bool slowest = true;  // the slowest tests the model kept
};

// `n` and the noun in its number: "1 test", "2 tests".
std::string CountOf(uint64_t n, std::string_view one, std::string_view many);

// A package's verdict as its one line shows it: the word, padded to one
// width, and the SGR colour it is painted in.
struct PackageVerdict {
  const char* sgr;
  std::string_view word;
};
PackageVerdict VerdictOf(const Package& p);

// The summary's last line: "Total: 3 tests (2 passed, 1 failed, 0 skipped)
// in 0.31 s", and the lines that are not events.
std::string TotalsLine(const Report& r);

// The summary of `r`, written to `w` in pieces of a bounded buffer, every
// name and output made safe for a terminal (terminal_text.h), the output's
// colours kept with `color`. Call after Finish.
base::Error WriteSummary(const Report& r, SummaryStyle style, base::Writer& w);
// The same text as a string.
std::string Summary(const Report& r, SummaryStyle style);

}  // namespace zu::report
