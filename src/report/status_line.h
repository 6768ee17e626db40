// The one-line progress text a terminal shows while events arrive: counts
// of results so far and the test that has run longest, with its time.
#pragma once

#include <cstdint>
#include <string>

#include "report/report.h"

namespace zu::report {

// The line at `nowNanos`, a reading of the clock the model's start times
// come from.
std::string StatusLine(const Report& r, int64_t nowNanos);

}  // namespace zu::report
