// The JUnit XML document: each test case's element, written into the spool
// as its test ends, and the whole document at the end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/report.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

// Appends the <testcase> element of test `name` of the package whose name
// as an attribute value is `xmlClassname`. `output` is the case's standard
// output when it passed or was skipped (nothing is written for an empty
// one), the body of its <failure> or <error> otherwise; a skipped case's
// message is the reason its output gives.
void AppendCase(std::string& x, std::string_view xmlClassname, std::string_view name, Outcome outcome,
                std::string_view output, std::optional<double> elapsed);

// The document of `r`, with the cases of its spool. Call after Finish.
base::Error WriteJUnit(const Report& r, base::Writer& w);

}  // namespace zu::report
