// Where a run's reports go once its input has ended: the JUnit file, the
// page, and the summary with its style; and the terminal the status line
// is drawn on meanwhile.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "report/finished_lines.h"
#include "report/junit_writer.h"
#include "report/report.h"
#include "report/report_file.h"
#include "report/run_record.h"
#include "report/summary.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

struct ReportOutputs {
  std::unique_ptr<ReportFile> junit, html, markdown;  // null when not asked for
  JUnitOptions junitOptions;                          // the suites' properties
  base::Writer* summary = nullptr;                    // standard error when a report goes to standard output
  SummaryStyle style;
  // The lines written to the summary's writer while the events are read,
  // in the summary's colour; none with nullopt.
  std::optional<LineStyle> lines;
  base::Writer* status = nullptr;  // a terminal, or null for no status line
  int statusWidth = 0;             // its columns, 0 for unknown
  bool statusSharesLines = false;  // the lines go to the status line's terminal
  size_t slowest = 0;              // the page's list of slowest tests; 0 for its own length
};

// Writes the JUnit file and the page of the finished model `r` (with `rec`
// for the page), then the summary. The errors of the reports that could
// not be written are added to `errors` (the summary's own are not worth
// one: it goes where the user looks).
void WriteReports(const Report& r, const RunRecord* rec, ReportOutputs& out, std::vector<base::Error>& errors);

}  // namespace zu::report
