#!/usr/bin/env bash
# The merge of a sharded run: 64 event files of 1 GB in all, one shard's
# events each (distinct tests, a failing one in each, every file a whole
# stream), read by file mode into one JUnit file; its time and peak memory,
# beside the same events as one unsharded stream.
# Run by hand from anywhere: bash bench/shard/merge.sh [ROUNDS]
# (MERGE_BYTES sets the total size, 1 GB by default; SHARDS the number of
# files, 64 by default.)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-report}
rounds=${1:-3}
total=${MERGE_BYTES:-1000000000}
shards=${SHARDS:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

report=${TROVEL_REPORT:-}
trovel=${TROVEL:-}
if [ -z "$report" ] || [ -z "$trovel" ]; then
  # The self-contained programs of the release build, as shipped.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZU_STATIC_DEPS=ON >/dev/null
  cmake --build "$build" -j4 --target trovel trovel-report >/dev/null
  report=${report:-$build/bin/trovel-report}
  trovel=${trovel:-$build/bin/trovel}
fi
export LC_ALL=C

# A stream of passing tests with their output: the quiet transcript's, its
# failing and skipped tests left out.
python3 "$root/bench/trovel/gen_transcript.py" --quiet 1000000 | "$trovel" -t -p example.com/pkg >"$work/quiet.json"
python3 - "$work/quiet.json" >"$work/passing.json" <<'PY'
import json, sys
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
bad = {json.loads(l)["Test"].split("/")[0] for l in lines
       if json.loads(l)["Action"] in ("fail", "skip") and "Test" in json.loads(l)}
for l in lines:
    e = json.loads(l)
    if "Test" in e and e["Test"].split("/")[0] not in bad:
        sys.stdout.buffer.write(l)
PY
# Shard k: copies of the passing stream, each test named after its shard
# and copy, one failing test, and the final event.
unit=$(stat -c %s "$work/passing.json")
per=$(((total / shards + unit / 2) / unit))
((per > 0)) || per=1
p='"Package":"example.com/pkg"'
for ((k = 1; k <= shards; k++)); do
  {
    for ((c = 1; c <= per; c++)); do sed "s/\"Test\":\"/\"Test\":\"S${k}c${c}/" "$work/passing.json"; done
    printf '%s\n' "{\"Action\":\"run\",$p,\"Test\":\"TestBroken$k\"}" \
      "{\"Action\":\"output\",$p,\"Test\":\"TestBroken$k\",\"Output\":\"    broken_test.zu:3: want 1, got 2\\n\"}" \
      "{\"Action\":\"fail\",$p,\"Test\":\"TestBroken$k\",\"Elapsed\":0.01}"
    echo "{\"Action\":\"fail\",$p,\"Elapsed\":1}"
  } >"$work/shard$k.json"
done
# The same events as one stream: the shards' without their final events,
# and one at the end.
for ((k = 1; k <= shards; k++)); do sed '$d' "$work/shard$k.json"; done >"$work/whole.json"
echo "{\"Action\":\"fail\",$p,\"Elapsed\":1}" >>"$work/whole.json"
files=("$work"/shard*.json)
bytes=$(cat "${files[@]}" | wc -c)
events=$(cat "${files[@]}" | wc -l)
echo "$shards event files: $bytes bytes, $events events"

# "SECONDS KiB STATUS" of one run.
measure() { { /usr/bin/time -f '%e %M %x' "$@" 2>&1 >/dev/null || true; } | tail -1; }
for ((r = 1; r <= rounds; r++)); do
  echo "round $r: merge of $shards files (s KiB status): $(measure "$report" -junit "$work/merged.xml" "${files[@]}");" \
    "one stream: $(measure "$report" -junit "$work/whole.xml" "$work/whole.json")"
done
grep -c '<testcase' "$work/merged.xml" | sed 's/^/test cases in the merged report: /'
grep -c '<testcase' "$work/whole.xml" | sed 's/^/test cases in the one-stream report: /'
# The cases alike, but for the suites' times and time stamps.
cases() { grep -v -e '<testsuite' "$1" | sort; }
cmp <(cases "$work/merged.xml") <(cases "$work/whole.xml") >/dev/null &&
  echo "the merged report's cases are the one stream's" || echo "the merged report's cases differ"
