// The summary printed at the end of a run: a line per package, each failed
// or unfinished case with its output, each flaky case with the first lines
// of its failed attempts, the lines that are not events, the slowest tests
// and the totals.
#pragma once

#include <string>

#include "report/report.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

struct SummaryStyle {
  bool color = false;  // verdicts and totals in SGR colours
  bool quiet = false;  // only the failures, the bad lines and the totals
};

// The summary of `r`, written to `w` in pieces of a bounded buffer. Call
// after Finish.
base::Error WriteSummary(const Report& r, SummaryStyle style, base::Writer& w);
// The same text as a string.
std::string Summary(const Report& r, SummaryStyle style);

}  // namespace zu::report
