#!/usr/bin/env bash
# Measures the cost of one wall-clock reading, clock_gettime against WallNowNanos,
# with Google Benchmark in the bench preset's build.
# Run by hand from anywhere: bash bench/clock/run.sh [REPETITIONS]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
reps=${1:-5}
cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench -j4 --target clock_bench >/dev/null
build-bench/bin/clock_bench --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2
