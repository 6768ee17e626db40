// The one-line progress text a terminal shows while events arrive: counts
// of results so far and the test that has run longest, with its time.
#pragma once

#include <string>

#include "report/report.h"

namespace zu::report {

// The line now, by the model's clock, which also timed the tests' starts.
std::string StatusLine(const Report& r);

}  // namespace zu::report
