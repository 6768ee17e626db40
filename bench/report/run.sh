#!/usr/bin/env bash
# Times trovel-report against a jq one-liner that also parses every line
# (jq -c 'select(.Action=="fail")') on the event streams of the two
# transcripts the trovel benchmark uses (busy and quiet, made by
# bench/trovel/gen_transcript.py and converted by trovel -t), and checks that
# trovel-report's peak memory stays flat for 1 GB of events of passing tests.
# Also times, on the streams in memory, each event reader apart from the rest.
# Times are medians over the rounds (a round runs trovel-report three times
# and jq once); a ratio is the median of the rounds' own ratios, so that a
# slower or quicker minute of the machine moves both of its commands.
# Run by hand from anywhere: bash bench/report/run.sh [ROUNDS]
# (TRANSCRIPT_BYTES sets the size of each transcript, 48 MB by default;
# MEMORY_BYTES the size of the passing stream, 1 GB by default.)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-report}
rounds=${1:-7}
size=${TRANSCRIPT_BYTES:-48000000}
memory_bytes=${MEMORY_BYTES:-1000000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# TROVEL_REPORT=path times a program built elsewhere (an older version, say).
report=${TROVEL_REPORT:-}
trovel=${TROVEL:-}
if [ -z "$report" ] || [ -z "$trovel" ]; then
  # The self-contained programs of the release build, as shipped.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZU_STATIC_DEPS=ON \
    -DZU_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j4 --target trovel trovel-report event_parse_bench >/dev/null
  report=${report:-$build/bin/trovel-report}
  trovel=${trovel:-$build/bin/trovel}
fi

python3 "$root/bench/trovel/gen_transcript.py" "$size" | "$trovel" -t -p example.com/pkg >"$work/busy.json"
python3 "$root/bench/trovel/gen_transcript.py" --quiet "$size" | "$trovel" -t -p example.com/pkg >"$work/quiet.json"

export LC_ALL=C
# shellcheck source=bench/alternate.sh
. "$root/bench/alternate.sh"
# trovel-report as CI runs it: the JUnit file written, the lines as tests
# finish and the summary kept in a file, as a CI log keeps them. Its exit
# status is 1 for these streams, which hold failures.
run() {
  case $1 in
    report) "$report" -junit "$work/report.xml" "$2" >"$work/log.txt" || [ $? = 1 ] ;;
    report-summary) "$report" "$2" >/dev/null || [ $? = 1 ] ;;
    jq) jq -c 'select(.Action=="fail")' <"$2" >/dev/null ;;
  esac
}
repeats() { case $1 in jq) echo 1 ;; *) echo 3 ;; esac; }

commands="report report-summary jq"
for t in busy quiet; do
  in=$work/$t.json
  echo "$t stream: $(stat -c %s "$in") bytes, $(wc -l <"$in") events"
  run report "$in"
  # shellcheck disable=SC2086 # the commands are words
  alternate_rounds "$work" "$t" "$in" "$rounds" $commands
  python3 - "$work" "$t" "$in" <<'EOF'
import os, statistics, sys
work, name, path = sys.argv[1:]
size = os.path.getsize(path)
with open(path, "rb") as f:
    events = sum(1 for _ in f)
def times(cmd):
    with open(f"{work}/{name}.{cmd}.times") as f:
        return [(float(b) - float(a)) / int(n) for a, b, n in (l.split() for l in f)]
def paired(a, b):
    return statistics.median(x / y for x, y in zip(times(a), times(b)))
labels = {"report": "trovel-report -junit F", "report-summary": "trovel-report", "jq": "jq select fail"}
for cmd in ("report", "report-summary", "jq"):
    m = statistics.median(times(cmd))
    ratio = "" if cmd == "jq" else f"  jq/this {paired('jq', cmd):5.1f}x"
    print(f"  {labels[cmd]:24} {m:7.3f} s  {events / m / 1e6:6.2f} M events/s  {size / m / 1e6:6.0f} MB/s{ratio}")
EOF
done

# Where the time goes: the same streams in memory, the lines cut alone, read
# by each event reader alone (simdjson's, which the programs use where the
# build finds it, and nlohmann-json's, the Windows build's), and fed to the
# whole report model.
if [ -z "${TROVEL_REPORT:-}" ]; then
  for t in busy quiet; do
    echo "in memory, $t stream:"
    "$build/bin/event_parse_bench" "$work/$t.json" "$rounds" | tail -n +2
  done
fi

# Peak resident memory: for a small stream, and for MEMORY_BYTES of events of
# passing tests through a pipe (the quiet stream's passing tests and their
# output, over and over, and one final event), with and without the JUnit
# file, whose cases wait in a scratch file beside it.
# "KiB STATUS" of a run; the status says whether the stream was read as passing.
peak() { { /usr/bin/time -f '%M %x' "$@" 2>&1 >/dev/null || true; } | tail -1; }
python3 - "$work/quiet.json" >"$work/passing.json" <<'EOF'
import json, sys
failing = set()
lines = open(sys.argv[1], "rb").read().splitlines(keepends=True)
for l in lines:
    e = json.loads(l)
    if e["Action"] in ("fail", "skip") and "Test" in e:
        failing.add(e["Test"].split("/")[0])
for l in lines:
    e = json.loads(l)
    if "Test" in e and e["Test"].split("/")[0] not in failing:
        sys.stdout.buffer.write(l)
EOF
final='{"Action":"pass","Package":"example.com/pkg","Elapsed":1}'
copies=$((memory_bytes / $(stat -c %s "$work/passing.json") + 1))
stream() { for ((i = 0; i < copies; i++)); do cat "$work/passing.json"; done; echo "$final"; }
{ head -c 1000000 "$work/passing.json" | sed '$d'; echo "$final"; } >"$work/small.json"
small=$(peak "$report" -junit "$work/small.xml" "$work/small.json")
big_junit=$(stream | peak "$report" -junit "$work/big.xml")
big=$(stream | peak "$report")
echo "passing stream: $(($(stat -c %s "$work/passing.json") * copies)) bytes, $(($(wc -l <"$work/passing.json") * copies)) events"
echo "peak RSS (KiB, exit status): 1 MB ${small}; 1 GB with -junit ${big_junit}, without ${big}"
grep -c '<testcase' "$work/big.xml" | sed 's/^/  test cases in the 1 GB report: /'
