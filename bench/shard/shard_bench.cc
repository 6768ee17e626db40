// The split of 100,000 top-level test names into 64 shards, by the hash
// and balanced by earlier times, and the -test.run patterns of one shard.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/run_plan.h"
#include "report/shard.h"

namespace {

using zu::report::ShardTest;

constexpr int kTests = 100000;
constexpr uint32_t kShards = 64;

// Names like those of a large suite: a family word and a number, 20 to 30
// bytes; `timedEvery` gives every n-th test a time (0: none).
std::vector<ShardTest> suite(int timedEvery) {
  const char* families[] = {"TestParse", "TestServerHandshake", "TestClientRetry", "TestCodecRoundTrip"};
  std::vector<ShardTest> tests;
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < kTests; i++) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    ShardTest t{std::string(families[i % 4]) + "_" + std::to_string(x % 1000000000), std::nullopt};
    if (timedEvery > 0 && i % timedEvery == 0) t.seconds = static_cast<double>(x % 30000) / 1000.0;
    tests.push_back(std::move(t));
  }
  return tests;
}

void split(benchmark::State& state) {
  const std::vector<ShardTest> tests = suite(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zu::report::SplitTests(tests, kShards));
  state.SetItemsProcessed(state.iterations() * kTests);
}
BENCHMARK(split)->Name("SplitTests/100000_into_64/hash")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(split)->Name("SplitTests/100000_into_64/all_timed")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(split)->Name("SplitTests/100000_into_64/half_timed")->Arg(2)->Unit(benchmark::kMillisecond);

// One shard's names and their patterns at the Linux limit: what a shard
// does before it starts the program.
void shardPlan(benchmark::State& state) {
  const std::vector<ShardTest> tests = suite(2);
  for (auto _ : state) {
    const std::vector<std::string> mine = zu::report::ShardNames(tests, {17, kShards});
    benchmark::DoNotOptimize(zu::report::PlanRuns(mine, "", zu::report::kLinuxArgumentLimit));
  }
}
BENCHMARK(shardPlan)->Name("ShardNames+PlanRuns/shard_17_of_64")->Unit(benchmark::kMillisecond);

// All 100,000 names in patterns of at most 128 KiB (about 25 of them).
void planAll(benchmark::State& state) {
  std::vector<std::string> names;
  for (const ShardTest& t : suite(0)) names.push_back(t.name);
  for (auto _ : state) benchmark::DoNotOptimize(zu::report::PlanRuns(names, "", zu::report::kLinuxArgumentLimit));
  state.SetItemsProcessed(state.iterations() * kTests);
}
BENCHMARK(planAll)->Name("PlanRuns/100000_names")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
