// Run mode: a test program run through the converter, its event lines fed
// to the run's report as they come, and kept in a -json file when asked;
// with a time limit per test, a notice of slow tests, and the shard of the
// program's tests this machine runs.
//
// Rules. The program runs in a process group of its own. A test that has
// run longer than the time limit (its paused stretches, and the stretches
// while a subtest of it runs, not counted) ends the program: its group is
// sent SIGQUIT, and killed when it has not ended after the grace period
// (Windows, without SIGQUIT: the program's job is ended at once). The test
// is an error of type timed-out, every other unfinished test did not
// finish, and a note says why the program ended.
//
// With a shard, the program is first started with `-test.list PATTERN`
// (the first part of the user's -test.run, else `.*`) and prints its
// top-level tests; the shard's share (shard.h) is then run through
// -test.run patterns (run_plan.h), one program start each, all of them into
// the same report and -json file. A shard without tests starts nothing,
// writes an empty -json file, and passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/live_report.h"
#include "report/report_file.h"
#include "report/shard.h"

namespace zu::report {

struct RunModeOptions {
  ReportFile* json = nullptr;    // gets every event line, when not null
  int64_t testTimeoutNanos = 0;  // 0: no limit
  int64_t graceNanos = int64_t{5} * 1'000'000'000;
  int64_t slowNanos = 0;  // 0: no notice of slow tests
  std::optional<Shard> shard = std::nullopt;
  std::vector<std::string> shardTimes = {};  // event files of an earlier run, for the split
  // Reruns of the failed tests, and the most failed tests that are run
  // again (more skip the reruns). The report's model needs
  // Options::noteResults for them.
  size_t retries = 0;
  size_t retriesMax = 10;
  // The longest -test.run pattern; 0 for the host's limit on an argument.
  size_t patternLimit = 0;
  std::string pkg = "";  // the events' package; when empty, the program's file name (PackageOfProgram)
};

// Runs `args` (the program and its arguments) until the program has ended
// and its output is read (once for each start a shard needs), then
// concludes `r`. The -json file is opened first, so that one that cannot be
// written ends the run before the program starts (status 2); so does a
// shard whose tests cannot be listed, or whose times cannot be read.
// Interrupts, terminations and hang-ups go on to the program's group, and
// no further start follows; a second of the same kind kills it.
Conclusion RunProgram(LiveReport& r, const std::vector<std::string>& args, const RunModeOptions& o);

}  // namespace zu::report
