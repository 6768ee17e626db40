// Event files and standard input read on the calling thread, a piece at a
// time, each piece fed to the run's report as it comes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/live_report.h"

namespace zu::report {

// The pieces an event file is read in: fewer reads, and fewer lines cut by
// a piece's end, while a piece still fits in the processor's cache. (A
// stream hands on what one read gives, at most this much.)
inline constexpr size_t kFileReadChunk = size_t{256} << 10;

// Reads `files` in order ("-" and no files at all: standard input), then
// concludes `r`. Every file is opened first, so that a name that cannot be
// opened ends the run (status 2) before anything is reported. If the run
// is concluded meanwhile (an interrupt), reading stops and the status is 1.
Conclusion ReadEventFiles(LiveReport& r, const std::vector<std::string>& files);

}  // namespace zu::report
