#!/usr/bin/env bash
# Times the split of 100,000 test names into 64 shards (by the hash, and
# balanced by times) and the -test.run patterns of a shard, with Google
# Benchmark in the bench preset's build.
# Run by hand from anywhere: bash bench/shard/run.sh [REPETITIONS]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
reps=${1:-5}
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target shard_bench >/dev/null
build-bench/bin/shard_bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.5
