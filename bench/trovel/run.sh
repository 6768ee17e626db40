#!/usr/bin/env bash
# Times trovel against a jq one-liner on a large generated transcript, and
# checks that trovel's peak memory does not grow with its input.
# Run by hand from anywhere: bash bench/trovel/run.sh [ROUNDS]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build-bench-trovel}
rounds=${1:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZU_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target trovel >/dev/null
trovel=$build/bin/trovel

python3 "$here/gen_transcript.py" 48000000 >"$work/t.txt"
size=$(stat -c %s "$work/t.txt")
echo "transcript: $size bytes, $(wc -l <"$work/t.txt") lines"

now() { date +%s.%N; }
run_trovel() { "$trovel" -p p <"$work/t.txt" >/dev/null; }
run_jq() { jq -R -c '{Action:"output",Package:"p",Output:(.+"\n")}' <"$work/t.txt" >/dev/null; }

# Alternate the two commands so that both see the same machine load.
: >"$work/trovel.times"
: >"$work/jq.times"
run_trovel
for i in $(seq "$rounds"); do
  t0=$(now); run_trovel; t1=$(now); run_jq; t2=$(now)
  echo "$t1 - $t0" | bc >>"$work/trovel.times"
  echo "$t2 - $t1" | bc >>"$work/jq.times"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
tm=$(median "$work/trovel.times")
jm=$(median "$work/jq.times")
echo "trovel median: ${tm}s ($(echo "$size / $tm / 1000000" | bc) MB/s)"
echo "jq median:     ${jm}s"
echo "ratio:         $(echo "scale=1; $jm / $tm" | bc)x"

# Peak resident memory for 1 MB, for 1 GB fed through a pipe, and for one
# line of 100 MB.
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
head -c 1000000 "$work/t.txt" >"$work/small.txt"
small=$(peak "$trovel" -p p <"$work/small.txt")
big=$(for i in $(seq 21); do cat "$work/t.txt"; done | peak "$trovel" -p p)
line=$({ head -c 100000000 /dev/zero | tr '\0' 'x'; echo; } | peak "$trovel" -p p)
echo "peak RSS: 1 MB ${small} KiB, 1 GB ${big} KiB, one 100 MB line ${line} KiB"
