#!/usr/bin/env bash
# Reads trovel-report's JUnit reports back with real consumers: for event streams made by trovel from
# transcripts (those in tools/junit_transcripts and some made here), writes the report in each -parents mode,
# checks it with xmllint, then with junitparser (tools/check_junit.py) that its counts and each test case's
# result are what the events say, and with xml.etree that it carries what the strict readers' schemas ask
# (every suite's hostname, id, package, timestamp, properties and output elements, the type of every failure
# and error, one result at most per case). Streams of several attempts (a run and its reruns) are checked for
# each case's earlier attempts as the flaky and rerun elements readers of Surefire's reports take, with their
# types and output. Run by CI after the default build, or by hand:
#   bash tools/check_junit.sh [BUILD_DIR]        (default build/; the programs are BUILD_DIR/bin/*)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build}" && pwd)/bin
data=$root/tools/junit_transcripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's own python, the one that sees Debian's python3-junitparser.
python=/usr/bin/python3
for tool in "$bin/trovel" "$bin/trovel-report" xmllint "$python"; do
  command -v "$tool" >/dev/null || { echo "check_junit: $tool not found" >&2; exit 2; }
done
"$python" -c 'import junitparser' || { echo "check_junit: $python lacks junitparser (python3-junitparser)" >&2; exit 2; }

# --- the streams ------------------------------------------------------------
# stream NAME PKG < TRANSCRIPT: the events trovel makes of a transcript.
stream() { "$bin/trovel" -t -p "$2" >"$work/$1.json"; }
for t in nested parallel skips bench crash cut; do
  stream "$t" "example.com/$t" <"$data/$t.txt"
done

# Colour and cursor sequences, hyperlinks, C0 controls, a NUL, invalid and overlong UTF-8, surrogates,
# noncharacters and XML's own characters, in test output, in a skip reason and outside any test. Each line
# ends in a plain word that the report must keep.
printf '%b' \
  '\e[1;34mbuilding\e[0m outside any test \x1b[K\x02 end-0\n' \
  '=== RUN   TestColors\n' \
  '    color_test.zu:3: \e[31mred\e[0m and \e[1;32mbold green\e[0m end-1\n' \
  '    color_test.zu:4: cursor \e[2K\e[1A\e[10;20H\e[?25l moved end-2\n' \
  '    color_test.zu:5: title \e]0;window title\a and \e]8;;http://x.test/\e\\link\e]8;;\e\\ end-3\n' \
  '    color_test.zu:6: controls \x01\x02\x03\a\b\v\f\x7f and a lone \e end-4\n' \
  '    color_test.zu:7: nul \x00 in the middle end-5\n' \
  '    color_test.zu:8: invalid \xff\xfe \xc3( \xe2\x82 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 end-6\n' \
  '    color_test.zu:9: noncharacters \xef\xbf\xbe \xef\xbf\xbf caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac end-7\n' \
  '    color_test.zu:10: xml <tag attr="v"> & ]]> '"'q'"' &amp; end-8\n' \
  '    color_test.zu:11: carriage\rreturn and\ttab end-9\n' \
  '--- FAIL: TestColors (0.01s)\n' \
  '=== RUN   TestSkipColor\n' \
  '--- SKIP: TestSkipColor (0.00s)\n' \
  '    color_test.zu:20: \e[33mskipped in yellow\e[0m \x01 end-10\n' \
  '=== RUN   TestUnicode/caf\xc3\xa9_\xe6\x97\xa5\xe6\x9c\xac\n' \
  '--- PASS: TestUnicode/caf\xc3\xa9_\xe6\x97\xa5\xe6\x9c\xac (0.00s)\n' \
  'FAIL\n' 'FAIL\texample.com/control\t0.013s\n' >"$work/control.txt"
stream control example.com/control <"$work/control.txt"

# A package that fails with no failing test: a panic before any test; and one whose tests pass and whose
# exit status fails it.
printf '%s\n' 'panic: init: no config' '' 'task 1 [running]:' 'main.init()' 'FAIL	example.com/initpanic	0.004s' \
  >"$work/initpanic.txt"
stream initpanic example.com/initpanic <"$work/initpanic.txt"
printf '%s\n' '=== RUN   TestFine' '--- PASS: TestFine (0.00s)' 'PASS' 'exit status 3' 'FAIL	example.com/exit3	0.01s' \
  >"$work/exit3.txt"
stream exit3 example.com/exit3 <"$work/exit3.txt"

# Hostile names: markup, quotes, controls, invalid UTF-8 and a "(package)" of its own in the package's and
# the tests' names.
printf '%b' \
  '=== RUN   Test<a href="x">&amp;\x27\n' '--- FAIL: Test<a href="x">&amp;\x27 (0.00s)\n' \
  '=== RUN   Test\x01\e[31mred\xff\n' '--- SKIP: Test\x01\e[31mred\xff (0.00s)\n' \
  '    n.zu:3: ]]> skipped\n' \
  '=== RUN   (package)\n' '--- PASS: (package) (0.00s)\n' \
  'FAIL\n' 'FAIL\tex/<&>"\x27\t0.01s\n' >"$work/names.txt"
"$bin/trovel" -t -p "$(printf 'ex/<&>"\x27\x01\xff')" <"$work/names.txt" >"$work/names.json"

# Several packages in one stream: one after another, then two of them line by line in turn, as a parallel
# run of packages writes them.
cat "$work/nested.json" "$work/skips.json" "$work/bench.json" >"$work/packages.json"
"$python" - "$work/parallel.json" "$work/crash.json" >"$work/interleaved.json" <<'EOF'
import itertools, sys
a, b = (open(p).readlines() for p in sys.argv[1:])
sys.stdout.write("".join(l for pair in itertools.zip_longest(a, b, fillvalue="") for l in pair))
EOF

# A test program killed by a signal in the middle of a test, run by trovel.
for sig in KILL SEGV; do
  "$bin/trovel" -t -p "example.com/killed" sh "$data/killed.sh" "$sig" >"$work/killed-$sig.json" || true
done

# 100 MB of output in one failing test, between a passing test and the verdict.
"$python" - >"$work/huge.txt" <<'EOF'
import sys
w = sys.stdout.write
w("=== RUN   TestSmall\n--- PASS: TestSmall (0.00s)\n=== RUN   TestHuge\n")
word = "huge_test.zu:12: " + "x" * 990
for i in range(100_000):
    w(f"    {word} {i:06d}\n")
w("    huge_test.zu:99: the last line\n--- FAIL: TestHuge (9.99s)\nFAIL\nFAIL\texample.com/huge\t10.0s\n")
EOF
stream huge example.com/huge <"$work/huge.txt"

# Streams of several attempts, a run and its reruns one after another as run mode keeps them: the tests' own
# test program (FAKE) with a test flaky on its first attempt, one that fails every attempt, a flaky subtest
# whose parent runs again to host it, and a crash in the first attempt with a test after it that runs only in
# the second; the same without the test that always fails; a program killed in the middle of a test, whose
# rerun passes it; a package that failed on its own, then passed.
fake=$(dirname "$bin")/tests/fake_test_program
[ -x "$fake" ] || { echo "check_junit: $fake not found" >&2; exit 2; }
cat >"$work/flaky.fake" <<'EOF'
package example.com/flaky
test TestOK time=0.01
test TestFlaky fail-on=1 time=0.02 log=want 1, got 2
test TestBad fail time=0.03 log=always wrong
test TestParent time=0.04
test TestParent/ok time=0
test TestParent/sub fail-on=1 time=0.01 log=sub flaked
test TestCrash crash-on=1 time=0.05
test TestAfter time=0.06
EOF
grep -v TestBad "$work/flaky.fake" >"$work/flaky-pass.fake"
# attempts NAME SCRIPT: three attempts of the fake program, each through trovel.
attempts() {
  { "$bin/trovel" -t -p example.com/flaky "$fake" -fake.script="$2" -test.v || true
    "$bin/trovel" -t -p example.com/flaky "$fake" -fake.script="$2" -test.v \
      -test.run '^(TestFlaky|TestBad|TestCrash|TestAfter)$' || true
    "$bin/trovel" -t -p example.com/flaky "$fake" -fake.script="$2" -test.v -test.run '^TestParent$/^sub$' || true
  } >"$work/$1.json"
}
attempts attempts "$work/flaky.fake"
attempts attempts-pass "$work/flaky-pass.fake"
{ "$bin/trovel" -t -p example.com/killed sh "$data/killed.sh" KILL || true
  printf '%s\n' '=== RUN   TestSlow' '--- PASS: TestSlow (0.01s)' '=== RUN   TestLater' '--- PASS: TestLater (0.00s)' \
    PASS 'ok  	example.com/killed	0.02s' | "$bin/trovel" -t -p example.com/killed
} >"$work/attempts-killed.json"
{ "$bin/trovel" -t -p example.com/again <"$work/initpanic.txt"
  printf '%s\n' '=== RUN   TestFine' '--- PASS: TestFine (0.00s)' PASS 'ok  	example.com/again	0.01s' |
    "$bin/trovel" -t -p example.com/again
} >"$work/attempts-package.json"

# --- the checks -------------------------------------------------------------
failed=0
# check NAME: the report of NAME.json in each mode, through xmllint and the checker.
check() {
  local name=$1 mode status='' rc reports=()
  for mode in all explained leaves; do
    rc=0
    "$bin/trovel-report" -parents "$mode" -junit "$work/$name.$mode.xml" "$work/$name.json" >"$work/$name.$mode.out" ||
      rc=$?
    if [ -n "$status" ] && [ "$rc" != "$status" ]; then
      echo "$name: trovel-report exited with $rc in mode $mode, $status in mode all" >&2
      failed=1
    fi
    status=$rc
    xmllint --noout "$work/$name.$mode.xml" || { echo "$name: xmllint rejects the $mode report" >&2; failed=1; }
    reports+=("$mode=$work/$name.$mode.xml")
  done
  if "$python" "$root/tools/check_junit.py" --status "$status" "$work/$name.json" "${reports[@]}"; then
    echo "ok    $name ($(wc -l <"$work/$name.json") events, exit status $status)"
  else
    echo "FAIL  $name" >&2
    failed=1
  fi
}
for name in nested parallel skips bench crash cut control initpanic exit3 names packages interleaved killed-KILL \
  killed-SEGV huge attempts attempts-pass attempts-killed attempts-package; do
  check "$name"
done

# trovel-report's own run mode: the program killed by a signal, and one ended by a time-out; each report is
# checked against the events kept with -json. Plain timeout signals trovel-report and then its whole process
# group, so trovel-report may get a second SIGTERM before the program has gone (it then kills the program);
# --foreground sends only the one, which trovel-report passes on. Both give the report.
run_check() {
  local name=$1 rc=0
  shift
  "$@" >"$work/$name.out" || rc=$?
  xmllint --noout "$work/$name.xml" || { echo "$name: xmllint rejects the report" >&2; failed=1; }
  if "$python" "$root/tools/check_junit.py" --status "$rc" --program sh "$work/$name.json" "all=$work/$name.xml"; then
    echo "ok    $name, run mode ($(wc -l <"$work/$name.json") events, exit status $rc)"
  else
    echo "FAIL  $name, run mode" >&2
    failed=1
  fi
}
run_check run-killed "$bin/trovel-report" -junit "$work/run-killed.xml" -json "$work/run-killed.json" \
  -p example.com/run -- sh "$data/killed.sh" KILL
# run_timeout NAME [TIMEOUT_OPTION]
run_timeout() {
  local name=$1
  shift
  run_check "$name" timeout "$@" --preserve-status -s TERM 1 "$bin/trovel-report" -junit "$work/$name.xml" \
    -json "$work/$name.json" -p example.com/run -- \
    sh -c 'printf "=== RUN   TestWait\n    wait_test.zu:3: waiting\n"; exec sleep 30'
}
run_timeout run-timeout --foreground
run_timeout run-timeout-group

# The tests' own test program: a test past -test-timeout, ended by SIGQUIT; and three shards of a run, each
# report with its shard, then file mode over their kept events, read back against those events one after
# another.
fake=$bin/../tests/fake_test_program
printf '%s\n' 'test TestFirst' 'test TestHang' 'test TestHang/stuck hang' 'test TestNever' >"$work/hang.script"
run_check_fake() {
  local name=$1 rc=0 extra=()
  shift
  while [ "$1" != "--" ]; do extra+=("$1"); shift; done
  shift
  "$bin/trovel-report" -junit "$work/$name.xml" -json "$work/$name.json" -p example.com/fake "$@" -- "$fake" \
    -fake.script="$work/$name.script" -test.v >"$work/$name.out" || rc=$?
  xmllint --noout "$work/$name.xml" || { echo "$name: xmllint rejects the report" >&2; failed=1; }
  if "$python" "$root/tools/check_junit.py" --status "$rc" --program fake_test_program "${extra[@]}" \
    "$work/$name.json" "all=$work/$name.xml"; then
    echo "ok    $name, run mode ($(wc -l <"$work/$name.json") events, exit status $rc)"
  else
    echo "FAIL  $name, run mode" >&2
    failed=1
  fi
}
run_check_fake hang --timed-out TestHang/stuck -- -test-timeout 0.3s
{
  echo 'test TestParent'
  for i in 1 2 3 4 5 6 7 8 9; do echo "test TestParent/sub$i"; done
  echo 'test TestParent/bad fail'
  for i in 1 2 3 4 5 6 7 8 9; do printf 'test TestNumber%s\n' "$i"; done
  echo 'test TestSkip skip' && echo 'test TestFail fail' && echo 'test TestLog log=a line'
} >"$work/shard.script"
for k in 1 2 3; do
  cp "$work/shard.script" "$work/shard$k.script"
  run_check_fake "shard$k" --property shard=$k/3 -- -shard $k/3
done
cat "$work/shard1.json" "$work/shard2.json" "$work/shard3.json" >"$work/shards.json"
check shards
# Reruns: a flaky test, one that fails every attempt, a flaky subtest under its parent, a crash with a test
# after it, and a test that hangs past the limit on its first attempt; every attempt kept with -json.
printf '%s\n' 'test TestOK' 'test TestFlaky fail-on=1 log=want 1, got 2' 'test TestBad fail log=always wrong' \
  'test TestParent' 'test TestParent/ok' 'test TestParent/sub fail-on=1' 'test TestCrash crash-on=1' \
  'test TestHang hang-on=1' 'test TestAfter' >"$work/reruns.script"
run_check_fake reruns --timed-out TestHang -- -retries 2 -test-timeout 0.5s
check reruns

((failed == 0)) || { echo "check_junit: reports that consumers read otherwise than the events say" >&2; exit 1; }
echo "check_junit: every report reads back as its events say"
