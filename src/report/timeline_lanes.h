// The timeline's lanes: each test's bar goes into the first lane that is
// free whenever the test runs; its paused stretches hold no lane.
#pragma once

#include <cstdint>
#include <vector>

#include "report/run_record.h"

namespace zu::report {

// The stretches a test ran, from `start` to `end` less its `pauses` (cut
// to that span), in order; one empty stretch for a test of no length.
std::vector<Stretch> RunningStretches(int64_t start, int64_t end, const std::vector<Stretch>& pauses);

// The lane of each test, given the stretches each ran, the tests in the
// order of their starts: the first lane (from 0) that none of the tests
// already placed runs in while this one runs. A lane is held from a
// stretch's start up to its end, a stretch of no length for a nanosecond.
// At most kLaneTries lanes free at a test's start are tried for the rest
// of its stretches; past them it takes the first lane that nothing holds
// from its start on, so that a run of many tests paused at once takes
// time in proportion to its tests.
inline constexpr size_t kLaneTries = 64;
std::vector<size_t> AssignLanes(const std::vector<std::vector<Stretch>>& running);

}  // namespace zu::report
