// The HTML report: one self-contained page with the totals, a row per
// package that opens to its tests, every failure with its output, the
// slowest tests and the run's timeline. Nothing on it is fetched.
#pragma once

#include <cstddef>

#include "report/report.h"
#include "report/run_record.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

struct PageOptions {
  size_t slowest = 10;  // bars in the chart of the slowest tests
};

// Writes the page of `r` (after its Finish) and of the runs `rec` saw.
base::Error WriteHtml(const Report& r, const RunRecord& rec, PageOptions opt, base::Writer& w);

}  // namespace zu::report
