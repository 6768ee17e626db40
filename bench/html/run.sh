#!/usr/bin/env bash
# The page of a large run: 20,000 tests with 200 MB of output (bench/html/gen_stream.py, a parallel run over
# 8 workers, one test in a hundred failing). Times trovel-report with and without -html, gives the page's
# size and trovel-report's peak memory, and how long headless Chromium takes to load the page (DOM built,
# then a full screenshot drawn), best of ROUNDS.
# Run by hand: bash bench/html/run.sh [ROUNDS]   (BUILD_DIR: where bin/trovel-report is, default build/;
# TESTS and OUTPUT_BYTES change the run's size)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
rounds=${1:-3}
tests=${TESTS:-20000}
bytes=${OUTPUT_BYTES:-200000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

python3 "$here/gen_stream.py" "$tests" "$bytes" >"$work/events.json"
echo "stream: $(wc -c <"$work/events.json") bytes, $(wc -l <"$work/events.json") events, $tests tests"

# best CMD...: the least wall time of ROUNDS runs, in seconds.
best() {
  local b='' t
  for _ in $(seq "$rounds"); do
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1 || true  # a failing run is timed too
    t=$(tail -n 1 "$work/time")
    b=$(python3 -c "print(min(float('$t'), float('${b:-1e9}')))")
  done
  echo "$b"
}
plain=$(best "$bin/trovel-report" "$work/events.json")
html=$(best "$bin/trovel-report" -html "$work/page.html" "$work/events.json")
/usr/bin/time -f %M -o "$work/time" "$bin/trovel-report" -html "$work/page.html" "$work/events.json" >/dev/null || true
rss=$(tail -n 1 "$work/time")
echo "trovel-report: ${plain} s summary only, ${html} s with -html; peak RSS ${rss} KiB with -html"
echo "page: $(wc -c <"$work/page.html") bytes"

chrome=(chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars
  --force-device-scale-factor=1 --user-data-dir="$work/profile")
"${chrome[@]}" --dump-dom "file://$work/page.html" >/dev/null 2>&1  # the profile's first start
dom=$(best "${chrome[@]}" --dump-dom "file://$work/page.html")
shot=$(best "${chrome[@]}" --window-size=1100,900 --screenshot="$work/shot.png" "file://$work/page.html")
empty=$(best "${chrome[@]}" --dump-dom "about:blank")
echo "chromium: ${dom} s to build the DOM, ${shot} s to draw a screenshot, ${empty} s for an empty page"
