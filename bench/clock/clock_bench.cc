// Nanoseconds per wall-clock reading: the system clock read directly, and
// WallNowNanos, the reading the converter takes for each event with times,
// on one thread and on several at once.
#include <benchmark/benchmark.h>
#include <time.h>

#include "base/clock.h"

namespace {

void systemClock(benchmark::State& state) {
  for (auto _ : state) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(systemClock)->Name("clock_gettime(CLOCK_REALTIME)")->ThreadRange(1, 4);

void wallNowNanos(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zu::base::WallNowNanos());
}
BENCHMARK(wallNowNanos)->Name("WallNowNanos")->ThreadRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
