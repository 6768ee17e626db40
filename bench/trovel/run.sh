#!/usr/bin/env bash
# Times trovel, with and without -t, against a jq one-liner on two large
# generated transcripts (a busy run with escapes in most log lines, and a
# quiet, mostly passing run of long plain lines), times the converter alone
# on them, and checks that trovel's peak memory does not grow with its input.
# Times are medians over the rounds (a round runs trovel five times and jq
# once); a ratio is the median of the rounds' own ratios, so that a slower
# or quicker minute of the machine moves both of its commands.
# Run by hand from anywhere: bash bench/trovel/run.sh [ROUNDS]
# (TRANSCRIPT_BYTES sets the size of each transcript, 48 MB by default.)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-trovel}
rounds=${1:-7}
size=${TRANSCRIPT_BYTES:-48000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# TROVEL=path times a program built elsewhere (an older version, say).
trovel=${TROVEL:-}
if [ -z "$trovel" ]; then
  # The self-contained programs of the release build, as shipped.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZU_STATIC_DEPS=ON \
    -DZU_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build" -j4 --target trovel converter_bench >/dev/null
  trovel=$build/bin/trovel
fi

python3 "$here/gen_transcript.py" "$size" >"$work/busy.txt"
python3 "$here/gen_transcript.py" --quiet "$size" >"$work/quiet.txt"

export LC_ALL=C
# shellcheck source=bench/alternate.sh
. "$root/bench/alternate.sh"
run() {
  case $1 in
    trovel) "$trovel" -p p <"$2" >/dev/null ;;
    trovel-t) "$trovel" -t -p p <"$2" >/dev/null ;;
    jq) jq -R -c '{Action:"output",Package:"p",Output:(.+"\n")}' <"$2" >/dev/null ;;
  esac
}
# A round times trovel this many times in a row and counts the mean, so
# that its sample, like jq's, spans more than a moment of the machine.
repeats() { case $1 in jq) echo 1 ;; *) echo 5 ;; esac; }

commands="trovel trovel-t jq"
for t in busy quiet; do
  in=$work/$t.txt
  echo "$t transcript: $(stat -c %s "$in") bytes, $(wc -l <"$in") lines," \
    "$("$trovel" -p p <"$in" | wc -l) events"
  run trovel "$in"
  # shellcheck disable=SC2086 # the commands are words
  alternate_rounds "$work" "$t" "$in" "$rounds" $commands
  python3 - "$work" "$t" "$in" "$trovel" <<'EOF'
import os, statistics, subprocess, sys
work, name, path, trovel = sys.argv[1:]
size = os.path.getsize(path)
def times(cmd):
    with open(f"{work}/{name}.{cmd}.times") as f:
        return [(float(b) - float(a)) / int(n) for a, b, n in (l.split() for l in f)]
def median(cmd):
    return statistics.median(times(cmd))
# The ratio of two commands, round by round: the two ran one after the
# other, on the machine as it was then.
def paired(a, b):
    return statistics.median(x / y for x, y in zip(times(a), times(b)))
def out_size(args):
    with open(path, "rb") as f:
        return len(subprocess.run([trovel, *args, "-p", "p"], stdin=f, capture_output=True).stdout)
jq = median("jq")
for cmd, args in (("trovel", []), ("trovel-t", ["-t"])):
    m = median(cmd)
    print(f"  {'trovel ' + ' '.join(args + ['-p', 'p']):18} {m:7.3f} s  in {size / m / 1e6:6.0f} MB/s"
          f"  out {out_size(args) / m / 1e6:6.0f} MB/s  jq/trovel {paired('jq', cmd):5.1f}x")
print(f"  {'jq one-liner':18} {jq:7.3f} s  in {size / jq / 1e6:6.0f} MB/s")
print(f"  -t against without: {paired('trovel-t', 'trovel'):.2f}x")
EOF
done

# The converter alone, the transcripts held in memory: what the stamping and
# the clock cost apart from the reads and writes of a whole run.
if [ -z "${TROVEL:-}" ]; then
  for t in busy quiet; do
    echo "converter alone, $t transcript:"
    "$build/bin/converter_bench" "$work/$t.txt" "$rounds" | tail -n +2
  done
fi

# Peak resident memory for 1 MB, for 1 GB fed through a pipe, and for one
# line of 100 MB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
head -c 1000000 "$work/busy.txt" >"$work/small.txt"
small=$(peak "$trovel" -p p <"$work/small.txt")
big=$(for i in $(seq $((1000000000 / size + 1))); do cat "$work/busy.txt"; done | peak "$trovel" -p p)
line=$({ head -c 100000000 /dev/zero | tr '\0' 'x'; echo; } | peak "$trovel" -p p)
echo "peak RSS: 1 MB ${small} KiB, 1 GB ${big} KiB, one 100 MB line ${line} KiB"
