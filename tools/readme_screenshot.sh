#!/usr/bin/env bash
# Makes docs/report.png, the README's picture of trovel-report's page: the example transcript
# (examples/verbose.txt) through trovel -t, given fixed times (tools/fixed_times.py), written with -html and
# drawn by headless Chromium in a fixed window. Run by hand after a change to the page:
#   bash tools/readme_screenshot.sh [BUILD_DIR]        (default build/; the programs are BUILD_DIR/bin/*)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/trovel" -t -p example.com/demo <"$root/examples/verbose.txt" | /usr/bin/python3 "$root/tools/fixed_times.py" \
  >"$work/events.json"
"$bin/trovel-report" -slowest 5 -html "$work/report.html" "$work/events.json" >/dev/null || true  # it fails: TestClient
timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --hide-scrollbars \
  --force-device-scale-factor=1 --force-color-profile=srgb --user-data-dir="$work/profile" --window-size=1100,1100 \
  --screenshot="$root/docs/report.png" "file://$work/report.html" 2>/dev/null
echo "docs/report.png: $(wc -c <"$root/docs/report.png") bytes"
