// The times of an earlier run's top-level tests, read from its event files,
// for balancing shards (-shard-times).
//
// Rules. A test's time is the Elapsed of its top-level result event (pass,
// fail or skip of a Test without a `/`); when a name has several (reruns,
// several files), the last one read counts. Packages are not told apart:
// the files are those of the same program. Lines that are not events, and
// results without an Elapsed, are passed over.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "zu/base/error.h"

namespace zu::report {

using TestTimes = std::unordered_map<std::string, double>;

// The times in `files`, read in order into `times`; an error names a file
// that cannot be read.
base::Error ReadShardTimes(const std::vector<std::string>& files, TestTimes& times);

}  // namespace zu::report
