#!/usr/bin/env bash
# The Windows build under Wine: builds the windows preset, runs its test
# suite, then runs the .exe files end to end beside the Linux programs and
# compares what they print, their exit statuses and the files they write.
#
# The Linux programs are taken from $ZU_LINUX_BIN, else from build/bin when
# both are there (the default preset, which .ci/run builds first), else they
# are built in build-win-host. ZU_WINDOWS_E2E_ONLY=1 builds only the three
# programs and skips the test suite.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

log() { printf '\n==> %s\n' "$*"; }

jobs=$(nproc)
((jobs > 8)) && jobs=8

# --- build and unit tests --------------------------------------------------
log "configure and build (windows preset)"
cmake --preset windows >/dev/null
if [ "${ZU_WINDOWS_E2E_ONLY:-0}" = 1 ]; then
  cmake --build --preset windows -j "$jobs" --target trovel kestrel trovel-report
else
  cmake --build --preset windows -j "$jobs"
fi

prefix=$root/build-win/wineprefix
wine_run=("$root/cmake/wine-run.sh" --prefix="$prefix")
# The first start creates the prefix; do it once, quietly, before the tests.
"${wine_run[@]}" cmd.exe /c exit >/dev/null 2>&1 || true
stop_wine() { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT

if [ "${ZU_WINDOWS_E2E_ONLY:-0}" != 1 ]; then
  log "test suite under Wine"
  # Under parallel load the Wine loader itself now and then dies of SIGSEGV
  # before a test's own code runs (seen as SEGFAULT in CTest); a test that
  # then passes on its second start passed. A failure of the test itself
  # fails both starts.
  ctest --preset windows -j "$jobs" --repeat until-pass:2
fi

# --- the Linux programs to compare with ------------------------------------
linux_bin=${ZU_LINUX_BIN:-}
if [ -z "$linux_bin" ]; then
  if [ -x build/bin/trovel ] && [ -x build/bin/kestrel ] && [ -x build/bin/trovel-report ]; then
    linux_bin=$root/build/bin
  else
    log "build the Linux programs for comparison"
    cmake -S . -B build-win-host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-win-host -j "$jobs" --target trovel kestrel trovel-report
    linux_bin=$root/build-win-host/bin
  fi
fi
win_bin=$root/build-win/bin

# --- fixtures ----------------------------------------------------------------
log "end-to-end runs"
work=$root/build-win/e2e
rm -rf "$work"
mkdir -p "$work"
cd "$work"

gcc -O1 -o replay "$root/.ci/windows/replay.c"
i686-w64-mingw32-gcc -O1 -static -o replay.exe "$root/.ci/windows/replay.c"

cp "$root/examples/verbose.txt" verbose.txt
sed 's/$/\r/' verbose.txt >crlf.txt
# Every third line of the transcript on standard error.
awk 'NR % 3 == 0 { printf "!" } { print }' verbose.txt >mixed.txt
printf '=== RUN   TestOK\n--- PASS: TestOK (0.00s)\nPASS\n' >pass.txt
: >empty.txt
head -c 300000 "$win_bin/kestrel.exe" >binary.bin
{
  printf '=== RUN   TestLong\n'
  printf 'x%.0s' $(seq 1 9000)
  printf '\nBenchmarkPartial-8   \t'
  printf '    %d ns/op\n' 17
  for i in $(seq 1 20000); do printf '    noise line %d <&> "quoted" \\ \t tab\n' "$i"; done
  printf -- '--- FAIL: TestLong (2.50s)\nFAIL\n'
} >long.txt

id=abc/ABCDEFGHIJKLMNOPQRST
marker() { printf '\377 Zu build ID: "%s"\n \377' "$1"; }
filler() { head -c "$1" /dev/zero | tr '\0' 'q'; }
{ printf 'MZ'; marker "$id"; filler 40000; printf '%s' "$id"; filler 300; printf '%s' "$id"; } >raw.exe
{ printf 'MZ'; marker "abc/short"; filler 100; } >short.exe
: >noid.bin
gcc -O1 -DZU_ID="\"$id\"" -o elf-marker "$root/.ci/windows/marker.c"
i686-w64-mingw32-gcc -O1 -DZU_ID="\"$id\"" -o pe-marker.exe "$root/.ci/windows/marker.c"
printf 'int main(void) { return 0; }\n' >p.c
gcc -Wl,--build-id=0x0123456789abcdef -o elf-gnu p.c
kestrel_files=(raw.exe short.exe elf-marker pe-marker.exe)
# A signed arm64 Mach-O program, where the tools are there: -w re-signs it,
# which hashes every page with each build's own SHA-256.
if command -v clang-14 >/dev/null && command -v ld64.lld-14 >/dev/null; then
  {
    printf '.text\n.globl _main\n.p2align 2\n_main:\n  mov x0, #0\n  ret\n'
    printf '.section __TEXT,__const\n.ascii "\\377 Zu build ID: \\"%s\\"\\n \\377"\n' "$id"
    printf '.space 9000, 0x61\n.data\n.ascii "%s"\n.space 7000, 0x07\n' "$id"
  } >macho.s
  clang-14 -target arm64-apple-macos11 -c macho.s -o macho.o
  ld64.lld-14 -arch arm64 -platform_version macos 11.0 11.0 -e _main -o macho macho.o
  kestrel_files+=(macho)
fi

# --- comparison ----------------------------------------------------------------
failures=0
passes=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run OUTDIR PROGRAM ARG... : stdout, stderr and status of one run, with the
# standard input from $stdin (default: empty).
# The run happens in $rundir (default: the work directory); a run that takes
# more than a minute is stopped and fails.
run() {
  local out=$work/$1
  shift
  mkdir -p "$out"
  set +e
  (cd "${rundir:-$work}" && timeout -k 5 60 "$@") <"${stdin:-/dev/null}" >"$out/stdout" 2>"$out/stderr"
  echo $? >"$out/status"
  set -e
}

# same NAME LINUX_CMD -- WINDOWS_CMD : both runs give the same bytes. The
# Linux run happens in $ldir, the Windows run in $wdir (default: the work
# directory); a sed expression in $filter is applied to both outputs first.
same() {
  local name=$1
  shift
  local linux=() win=()
  while [ "$1" != "--" ]; do linux+=("$1"); shift; done
  shift
  win=("$@")
  rundir=${ldir:-} run "cmp/$name/linux" "${linux[@]}"
  rundir=${wdir:-} run "cmp/$name/win" "${wine_run[@]}" "${win[@]}"
  if [ -n "${filter:-}" ]; then
    local side
    for side in linux win; do
      sed -E "$filter" "cmp/$name/$side/stdout" >"cmp/$name/$side/stdout.raw"
      mv "cmp/$name/$side/stdout.raw" "cmp/$name/$side/stdout"
    done
  fi
  local f ok=1
  for f in stdout stderr status; do
    if ! cmp -s "cmp/$name/linux/$f" "cmp/$name/win/$f"; then
      fail "$name: $f differs (build-win/e2e/cmp/$name)"
      diff <(head -c 2000 "cmp/$name/linux/$f") <(head -c 2000 "cmp/$name/win/$f") | head -n 8 >&2 || true
      ok=0
    fi
  done
  ((ok)) && passes=$((passes + 1))
  return 0
}

# expect NAME FILE TEXT : FILE contains TEXT.
expect() {
  if grep -qF -- "$3" "$2"; then passes=$((passes + 1)); else fail "$1: no $3 in $2"; fi
}

T="$linux_bin/trovel"
W="$win_bin/trovel.exe"

# Standard-input mode.
for input in verbose crlf mixed binary empty long; do
  stdin=$input.txt
  [ "$input" = binary ] && stdin=binary.bin
  same "stdin-$input" "$T" -- "$W"
  same "stdin-$input-pkg" "$T" -p example.com/pkg -- "$W" -p example.com/pkg
done
# The instants of the time stamps and the run's own elapsed time on the
# final event (the one without a Test) differ from run to run and are
# masked; the zone offsets and the elapsed times of the reports must agree.
for tz in UTC0 JST-9 EST5EDT; do
  stdin=verbose.txt TZ=$tz \
  filter='s/"Time":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+/"Time":"/; s/^(\{"Time":"[^"]*","Action":"[a-z]+"(,"Package":"[^"]*")?,"Elapsed":)[^}]*\}$/\1}/' \
    same "stdin-times-$tz" "$T" -t -- "$W" -t
done
stdin=

# Names and package paths beyond ASCII reach both programs unchanged.
stdin=pass.txt same "stdin-pkg-utf8" "$T" -p 'exämple/π' -- "$W" -p 'exämple/π'

# Option errors and help requests.
same "usage-undefined" "$T" -x -- "$W" -x
same "usage-bad-bool" "$T" -t=maybe -- "$W" -t=maybe
same "usage-no-value" "$T" -p -- "$W" -p
same "usage-help" "$T" -h -- "$W" -h
same "usage-test-v-first" "$T" -test.v ./replay -- "$W" -test.v ./replay.exe

# Child mode: the Windows program starts the .exe stand-in.
same "child-fail" "$T" -p pkg ./replay mixed.txt 1 -test.v -- "$W" -p pkg ./replay.exe mixed.txt 1 -test.v
same "child-pass" "$T" ./replay pass.txt 0 -- "$W" .\\replay.exe pass.txt 0
same "child-long" "$T" -p pkg ./replay long.txt 0 -- "$W" -p pkg .\\replay long.txt 0
same "child-silent-3" "$T" ./replay - 3 -- "$W" ./replay - 3
same "child-silent-0" "$T" ./replay - 0 -- "$W" ./replay - 0
same "child-args" "$T" ./replay - 0 "a b" 'q"uote' 'back\' '' '*' '%PATH%' \
  -- "$W" ./replay - 0 "a b" 'q"uote' 'back\' '' '*' '%PATH%'

# The lookup's own texts on this host.
run cmp/missing/win "${wine_run[@]}" "$W" zu-no-such-program
expect missing cmp/missing/win/stdout 'trovel: exec: \"zu-no-such-program\": executable file not found in %PATH%'
expect missing cmp/missing/win/status 1
run cmp/relative/win "${wine_run[@]}" "$W" replay pass.txt 0
expect relative cmp/relative/win/stdout 'replay resolves to executable relative to current directory (.\\replay.exe)'
expect relative cmp/relative/win/status 1

K="$linux_bin/kestrel"
KW="$win_bin/kestrel.exe"

# Read mode.
for f in "${kestrel_files[@]}" noid.bin elf-gnu; do
  same "kestrel-read-$f" "$K" "$f" -- "$KW" "$f"
done
cp raw.exe 'héllo π.exe'
same "kestrel-read-utf8-name" "$K" 'héllo π.exe' -- "$KW" 'héllo π.exe'
same "kestrel-usage" "$K" -- "$KW"
same "kestrel-usage-two" "$K" raw.exe raw.exe -- "$KW" raw.exe raw.exe
same "kestrel-undefined" "$K" -x raw.exe -- "$KW" -x raw.exe
run cmp/kestrel-missing/win "${wine_run[@]}" "$KW" no-such-file
expect kestrel-missing cmp/kestrel-missing/win/stderr 'kestrel: open no-such-file: '
expect kestrel-missing cmp/kestrel-missing/win/status 1

# -w: each build rewrites its own copy, under the same name in a directory
# of its own; the copies must end up equal.
mkdir -p linux win
for f in "${kestrel_files[@]}"; do
  cp "$f" "linux/$f"
  cp "$f" "win/$f"
  ldir=$work/linux wdir=$work/win same "kestrel-write-$f" "$K" -w "$f" -- "$KW" -w "$f"
  if ! cmp -s "linux/$f" "win/$f"; then
    fail "kestrel-write-$f: rewritten files differ"
  elif [ "$f" != short.exe ] && cmp -s "$f" "win/$f"; then
    fail "kestrel-write-$f: nothing was rewritten"
  else
    passes=$((passes + 1))
  fi
  # The rewritten ID reads back the same on both.
  ldir=$work/linux wdir=$work/win same "kestrel-reread-$f" "$K" "$f" -- "$KW" "$f"
done
# The Windows program still runs after its own ID was rewritten.
rundir=$work/win run cmp/pe-runs/win "${wine_run[@]}" ./pe-marker.exe
expect pe-runs cmp/pe-runs/win/status 0

# trovel-report: the same summary, statuses, JUnit file and page from the
# same events; the rename of each report over an existing file.
R="$linux_bin/trovel-report"
RW="$win_bin/trovel-report.exe"
"$T" -t -p example.com/calc <verbose.txt >events.json
"$T" -t -p other <pass.txt >pass.json
printf '{"Action":"run","Package":"c","Test":"TestCtl"}\n{"Action":"output","Package":"c","Test":"TestCtl","Output":"\\u001b[31mred\\u001b[0m \\u0000 \\ufffe <&> \\r\\n"}\n{"Action":"fail","Package":"c","Test":"TestCtl"}\nnot an event\n' >ctl.json
same "report-files" "$R" -slowest 3 events.json pass.json ctl.json -- "$RW" -slowest 3 events.json pass.json ctl.json
same "report-parents-leaves" "$R" -parents leaves -quiet events.json -- "$RW" -parents leaves -quiet events.json
stdin=events.json same "report-stdin" "$R" -color always -- "$RW" -color always
same "report-usage" "$R" -parents some -- "$RW" -parents some
same "report-version" "$R" -version -- "$RW" -version
mkdir -p rl rw
for d in rl rw; do
  echo "old report" >"$d/report.xml"
  echo "old page" >"$d/report.html"
  cp events.json pass.json ctl.json "$d/"
done
ldir=$work/rl wdir=$work/rw same "report-junit" "$R" -junit report.xml -html report.html events.json ctl.json -- \
  "$RW" -junit report.xml -html report.html events.json ctl.json
# The host name is each system's own (Wine gives its own), and the events of
# c carry no times: its timestamp is the time each report was written.
junit_same() {
  local mask='s/ hostname="[^"]*"//; s/(<testsuite name="c" [^>]*) timestamp="[^"]*"/\1/'
  cmp -s <(sed -E "$mask" rl/report.xml) <(sed -E "$mask" rw/report.xml)
}
if junit_same && grep -q '<testsuite name="c"' rw/report.xml; then
  passes=$((passes + 1))
else
  fail "report-junit: the JUnit files differ or the old one stayed (build-win/e2e/rw/report.xml)"
fi
if cmp -s rl/report.html rw/report.html && grep -q '<svg class="timeline"' rw/report.html; then
  passes=$((passes + 1))
else
  fail "report-junit: the pages differ or the old one stayed (build-win/e2e/rw/report.html)"
fi
[ "$(ls rw)" = "$(printf 'ctl.json\nevents.json\npass.json\nreport.html\nreport.xml')" ] && passes=$((passes + 1)) ||
  fail "report-junit: files left behind in build-win/e2e/rw"
# A report that cannot take its name (a directory) fails with 2 and leaves
# the directory as it was.
mkdir -p rw/taken
echo keep >rw/taken/f
rundir=$work/rw run cmp/report-taken/win "${wine_run[@]}" "$RW" -junit taken pass.json
expect report-taken cmp/report-taken/win/status 2
expect report-taken cmp/report-taken/win/stderr 'trovel-report: write taken: is a directory'
expect report-taken rw/taken/f keep
run cmp/report-missing/win "${wine_run[@]}" "$RW" no-such.json
expect report-missing cmp/report-missing/win/stderr 'trovel-report: open no-such.json: '
expect report-missing cmp/report-missing/win/status 2
# Run mode: the program's events through the converter, kept with -json,
# are those trovel -t writes; measured times differ from run to run and are
# masked. (The Linux command goes through a script: its own "--" would end
# it early here.)
printf '#!/bin/sh\nexec "%s" -p pkg -json run.json -- ./replay mixed.txt 1 -test.v\n' "$R" >report-run.sh
chmod +x report-run.sh
filter='s/[0-9]+\.[0-9]{2} s/T s/g' same "report-run" ./report-run.sh -- \
  "$RW" -p pkg -json run-win.json -- ./replay.exe mixed.txt 1 -test.v
run cmp/report-run/trovel "$T" -t -p pkg ./replay mixed.txt 1 -test.v
masked() { sed -E 's/"Time":"[^"]*"/"Time":""/; s/"Elapsed":[0-9.e+-]+/"Elapsed":0/' "$1"; }
for f in run-win.json cmp/report-run/trovel/stdout; do
  if cmp -s <(masked run.json) <(masked "$f"); then passes=$((passes + 1)); else fail "report-run: run.json and $f differ"; fi
done

echo "end-to-end: $passes passed, $failures failed"
((failures == 0))
