// Run mode: a test program run through the converter, its event lines fed
// to the run's report as they come, and kept in a -json file when asked.
#pragma once

#include <string>
#include <vector>

#include "report/live_report.h"
#include "report/report_file.h"

namespace zu::report {

// Runs `args` (the program and its arguments) with the events' package
// `pkg` (when empty, the program's file name: PackageOfProgram), until the program has ended and its output is read,
// then concludes `r`. `json`, when not null, gets every event line; it is opened first, so that a -json file that
// cannot be written ends the run before the program starts (status 2). Interrupts, terminations and hang-ups go on to
// the program; a second of the same kind kills it.
Conclusion RunProgram(LiveReport& r, const std::vector<std::string>& args, const std::string& pkg, ReportFile* json);

}  // namespace zu::report
