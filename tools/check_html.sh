#!/usr/bin/env bash
# Opens trovel-report's pages in headless Chromium and checks them as a person would see them: for event
# streams made by trovel from transcripts (nested, parallel with pauses, failing, skipped, a crash, benchmarks
# with a subtest whose parent has no row, packages that failed before any test, a hostile stream, one without
# times, and run mode) and for a run of 20,000 tests, writes the page with -html, has Chromium build its DOM
# (checked by tools/check_html.py against the events: package rows, test rows under their ancestors, failures
# with their output, the index of failures and its links, a bar per test in lanes that never hold two tests
# running at once and number no more than the tests running at once allow, no foreign markup, no link out),
# reads its console (no message, no refused script), checks the outcomes' colours (apart in CIEDE2000, also
# as the colour-blind see them), prints it (every test's row on paper), lays it out in a 420 px window
# through a harness page that measures it (tools/check_html_layout.html: no text smaller than the body's,
# charts at their own size in boxes that scroll) and draws it there (nothing reaches the right edge), and
# takes a screenshot of the nested, parallel and failing run whose bars must stand in the lanes and at the
# places the events' times give. The streams get fixed times (tools/fixed_times.py), and Chromium a fixed
# window, scale and colour profile, so the pixels are the same on every run.
# Run by CI after the default build, or by hand:
#   bash tools/check_html.sh [BUILD_DIR]        (default build/; the programs are BUILD_DIR/bin/*)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
data=$root/tools/junit_transcripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=/usr/bin/python3
for tool in "$bin/trovel" "$bin/trovel-report" chromium pdftotext "$python"; do
  command -v "$tool" >/dev/null || { echo "check_html: $tool not found" >&2; exit 2; }
done

# chromium ARG...: one headless run with everything that could vary fixed; what it logs goes to $work/log.
chromium_run() {
  timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
    --disable-background-networking --disable-sync --disable-dev-shm-usage --hide-scrollbars --force-device-scale-factor=1 \
    --force-color-profile=srgb --font-render-hinting=none --user-data-dir="$work/profile" \
    --enable-logging=stderr --v=0 "$@" 2>"$work/log"
}

# --- the streams --------------------------------------------------------------
# timed NAME PKG < TRANSCRIPT: the events trovel makes of a transcript, with fixed times.
timed() { "$bin/trovel" -t -p "$2" | "$python" "$root/tools/fixed_times.py" >"$work/$1.json"; }
timed nested example.com/tree <"$data/nested.txt"
timed parallel example.com/queue <"$data/parallel.txt"
timed skips example.com/skips <"$data/skips.txt"
timed crash example.com/maps <"$data/crash.txt"
# Nested, parallel and failing tests in one stream of two packages: the screenshot's.
"$bin/trovel" -t -p example.com/tree <"$data/nested.txt" >"$work/both.raw"
"$bin/trovel" -t -p example.com/queue <"$data/parallel.txt" >>"$work/both.raw"
"$python" "$root/tools/fixed_times.py" <"$work/both.raw" >"$work/timeline.json"
# Benchmarks, one a subtest whose parent has no row; packages that failed before any test, one with its final
# event and one cut short.
timed bench example.com/codec <"$data/bench.txt"
printf 'panic: open config: no such file\n\ngoroutine 1 [running]:\nmain.init()\nFAIL\texample.com/early\t0.004s\n' |
  "$bin/trovel" -t -p example.com/early >"$work/early.raw"
printf 'signal: killed\n' | "$bin/trovel" -t -p example.com/cut | grep -v '"Action":"fail"' >>"$work/early.raw"
"$python" "$root/tools/fixed_times.py" <"$work/early.raw" >"$work/early.json"
# A run of 20,000 tests over 8 workers, paused and failing (the benchmark's stream, with less output).
"$python" "$root/bench/html/gen_stream.py" 20000 4000000 >"$work/big.json"
# Without times: no timeline, and the page says why.
"$bin/trovel" -p example.com/tree <"$data/nested.txt" >"$work/untimed.json"

# Test names and output that would be markup, script or a link if a page let them.
printf '%b' \
  '=== RUN   Test<script>document.title="pwned"</script>\n' \
  '    x_test.zu:1: <script>document.title="pwned"</script> and </pre><b>not bold</b>\n' \
  '    x_test.zu:2: <a href="javascript:alert(1)">javascript:alert(1)</a> "double" '"'single'"' &amp;\n' \
  '    x_test.zu:4: a_line_of_one_word_'"$(printf 'x%.0s' $(seq 300))"'\n' \
  '    x_test.zu:3: \e[31mred\e[0m \e]8;;javascript:alert(2)\e\\link\e]8;;\e\\ \e[2K\x01 invalid \xff\xfe\xc3(\n' \
  '--- FAIL: Test<script>document.title="pwned"</script> (0.01s)\n' \
  '=== RUN   Test</pre><img_src=x_onerror=alert(3)>\n' \
  '--- FAIL: Test</pre><img_src=x_onerror=alert(3)> (0.00s)\n' \
  '=== RUN   Test"quoted'"'"'javascript:alert(4)\n' \
  '--- PASS: Test"quoted'"'"'javascript:alert(4) (0.00s)\n' \
  '=== RUN   Test\xff\xfe_invalid\n' \
  '--- SKIP: Test\xff\xfe_invalid (0.00s)\n' \
  '    x_test.zu:9: skipped <i>in</i> markup\n' \
  'FAIL\n' 'FAIL\t<img src=x onerror=alert(5)>\t0.02s\n' >"$work/hostile.txt"
timed hostile '<img src=x onerror=alert(5)>' <"$work/hostile.txt"

# --- the checks ---------------------------------------------------------------
failed=0
# page NAME [REPORT_OPTION...]: the page of NAME.json, its DOM and its console checked.
page() {
  local name=$1 extra=()
  shift
  [ "$name" = hostile ] && extra=(--hostile)
  [ "${1:-}" = -max-output ] && extra=(--max-output "$2")
  "$bin/trovel-report" -html "$work/$name.html" "$@" "$work/$name.json" >/dev/null || true
  [ -s "$work/$name.html" ] || { echo "FAIL  $name: no page written" >&2; failed=1; return; }
  dom "$name" "${extra[@]}"
}
# dom NAME [--hostile]: NAME.html through Chromium's DOM and console.
dom() {
  local name=$1
  shift
  if ! chromium_run --dump-dom "file://$work/$name.html" >"$work/$name.dom"; then
    cat "$work/log" >&2
    echo "FAIL  $name: chromium could not open the page" >&2
    failed=1
    return
  fi
  if "$python" "$root/tools/check_html.py" dom "$work/$name.dom" "$work/$name.json" "$@" &&
    "$python" "$root/tools/check_html.py" console "$work/log"; then
    echo "ok    $name ($(wc -l <"$work/$name.json") events, $(wc -c <"$work/$name.html") bytes of page)"
  else
    echo "FAIL  $name" >&2
    failed=1
  fi
}

# The checker itself sees a script and a foreign element: a page with them must fail.
printf '<!DOCTYPE html><title>PASS \xe2\x80\x94 0 tests: x</title><script>console.error("ran")</script><img src=x>' \
  >"$work/control.html"
cp "$work/nested.json" "$work/control.json"
chromium_run --dump-dom "file://$work/control.html" >"$work/control.dom" || true
if "$python" "$root/tools/check_html.py" console "$work/log" 2>/dev/null ||
  "$python" "$root/tools/check_html.py" dom "$work/control.dom" "$work/control.json" 2>/dev/null; then
  echo "FAIL  the checks let a page with a script and a foreign element through" >&2
  failed=1
else
  echo "ok    a page with a script and a foreign element fails the checks"
fi

for name in nested parallel skips crash timeline untimed hostile bench early big; do page "$name"; done

# And the DOM check sees the faults of old: a parentless subtest under the test before it, a package that
# failed before any test said to have run none, an index entry linked to another test's output.
sed 's|<td class="n">BenchmarkDecode/large-8|<td class="n d1">BenchmarkDecode/large-8|' "$work/bench.dom" >"$work/bench-bad.dom"
sed 's|The package failed before any test ran|No tests ran.|' "$work/early.dom" >"$work/early-bad.dom"
sed '0,/<a href="#f0">/s//<a href="#f1">/' "$work/nested.dom" >"$work/nested-bad.dom"
for bad in bench early nested; do
  if cmp -s "$work/$bad.dom" "$work/$bad-bad.dom" ||
    "$python" "$root/tools/check_html.py" dom "$work/$bad-bad.dom" "$work/$bad.json" >/dev/null 2>&1; then
    echo "FAIL  the DOM check lets a fault of $bad through" >&2
    failed=1
  else
    echo "ok    a fault of $bad fails the DOM check"
  fi
done

# The outcomes' colours, and a control: the colours of skipped and did not finish that were once too close.
if "$python" "$root/tools/check_html.py" colours "$work/timeline.dom"; then
  echo "ok    the outcomes' colours"
else
  echo "FAIL  the outcomes' colours" >&2
  failed=1
fi
sed 's/--sk:#[0-9a-f]*/--sk:#d4a72c/; s/--nf:#[0-9a-f]*/--nf:#f0883e/' "$work/timeline.dom" >"$work/close.dom"
if "$python" "$root/tools/check_html.py" colours "$work/close.dom" >/dev/null 2>&1; then
  echo "FAIL  the colour check lets two close colours through" >&2
  failed=1
else
  echo "ok    two close colours fail the colour check"
fi
# A small output budget holds on the page as in the XML.
cp "$work/crash.json" "$work/budget.json"
page budget -max-output 64

# Run mode: a program killed in the middle of a test, its events kept with -json.
"$bin/trovel-report" -html "$work/run.html" -json "$work/run.json" -p example.com/run -- \
  sh "$data/killed.sh" KILL >/dev/null || true
dom run

# The printed page: the package rows open, so every test's row is on paper.
if chromium_run --no-pdf-header-footer --print-to-pdf="$work/timeline.pdf" "file://$work/timeline.html" &&
  pdftotext -layout "$work/timeline.pdf" "$work/timeline.txt" &&
  "$python" "$root/tools/check_html.py" print "$work/timeline.txt" "$work/timeline.json"; then
  echo "ok    printed: every test's row"
else
  echo "FAIL  the printed page" >&2
  failed=1
fi

# The screenshot of the nested, parallel and failing run: its bars against the events' times.
if chromium_run --window-size=1100,2600 --screenshot="$work/timeline.png" "file://$work/timeline.html" &&
  "$python" "$root/tools/check_html.py" shot "$work/timeline.png" "$work/timeline.json"; then
  echo "ok    screenshot of the timeline"
else
  echo "FAIL  the screenshot of the timeline" >&2
  if [ -n "${ZU_KEEP_SHOT:-}" ]; then cp "$work/timeline.png" "$ZU_KEEP_SHOT"; fi
  failed=1
fi

# measured NAME WIDTH: NAME.html in a frame WIDTH px wide, measured by the harness and checked; layout says so.
cp "$root/tools/check_html_layout.html" "$work/harness.html"
measured() {
  chromium_run --allow-file-access-from-files --window-size="$2",900 --dump-dom \
    "file://$work/harness.html?page=$1.html&width=$2" >"$work/$1-$2.layout" &&
    "$python" "$root/tools/check_html.py" layout "$work/$1-$2.layout" "$2"
}
layout() {
  if measured "$1" "$2"; then
    echo "ok    $1 laid out in $2 px"
  else
    echo "FAIL  $1 laid out in $2 px" >&2
    failed=1
  fi
}
for name in timeline hostile bench early big; do layout "$name" 420; done
layout big 1100
# And the harness sees what a page that shrinks its charts to the window would show: small text, charts cut.
sed 's/svg text{font:14px/svg text{font:11px/; s/\.chart{overflow-x:auto}/.chart{overflow-x:hidden}.chart svg{max-width:100%;height:auto}/' \
  "$work/timeline.html" >"$work/shrunk.html"
if measured shrunk 420 >/dev/null 2>&1; then
  echo "FAIL  the layout check lets small text and shrunk charts through" >&2
  failed=1
else
  echo "ok    small text and shrunk charts fail the layout check"
fi

# A narrow window: the page wraps its names and lines, and its charts scroll within their own boxes.
printf '<!DOCTYPE html><body style="margin:0;background:#fff"><div style="width:900px">%s</div>' "$(printf 'x%.0s' $(seq 200))" \
  >"$work/wide.html"
chromium_run --window-size=420,800 --screenshot="$work/wide.png" "file://$work/wide.html" || true
if "$python" "$root/tools/check_html.py" narrow "$work/wide.png" 2>/dev/null; then
  echo "FAIL  the narrow-window check lets a page wider than the window through" >&2
  failed=1
else
  echo "ok    a page wider than a narrow window fails the narrow-window check"
fi
for name in timeline hostile; do
  if chromium_run --window-size=420,3000 --screenshot="$work/$name-narrow.png" "file://$work/$name.html" &&
    "$python" "$root/tools/check_html.py" narrow "$work/$name-narrow.png"; then
    echo "ok    $name in a narrow window"
  else
    echo "FAIL  $name in a narrow window" >&2
    failed=1
  fi
done

# And the check sees a bar out of place: the same screenshot against a stream where one test continues a
# second later must fail.
"$python" - "$work/timeline.json" >"$work/moved.json" <<'EOF'
import json, sys
moved = False
for line in open(sys.argv[1]):
    ev = json.loads(line)
    if not moved and ev.get("Action") == "cont":
        t = ev["Time"]
        line = line.replace(t, t[:17] + "%02d" % (int(t[17:19]) + 1) + t[19:])
        moved = True
    sys.stdout.write(line)
EOF
if "$python" "$root/tools/check_html.py" shot "$work/timeline.png" "$work/moved.json" >/dev/null 2>&1; then
  echo "FAIL  the screenshot check lets a paused stretch a second off through" >&2
  failed=1
else
  echo "ok    a paused stretch a second off fails the screenshot check"
fi

((failed == 0)) || { echo "check_html: pages that a browser shows otherwise than the events say" >&2; exit 1; }
echo "check_html: every page shows what its events say"
