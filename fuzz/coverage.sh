#!/usr/bin/env bash
# What a fuzz target's corpora cover of the code it exercises: a build of
# the target with source coverage (build-cov/, clang-14, with ASan for the
# read target's allocator hooks) replays the corpora once (-runs=0) and
# llvm-cov-14 reports the lines, regions and branches of its libraries.
#
# Usage: fuzz/coverage.sh TARGET CORPUS_DIR...
# The libraries reported: src/kestrel and src/objfile for kestrel_read_fuzz
# and find_and_hash_fuzz, src/report for the reporter's targets, src/trovel
# for trovel_fuzz. Set ZU_COV_SHOW to a source file (src/report/report.cc,
# say) for its line-by-line view as well.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(($# >= 2)) || { echo "usage: $0 TARGET CORPUS_DIR..." >&2; exit 2; }
target=$1
shift
case $target in
  kestrel_read_fuzz | find_and_hash_fuzz) dirs=(src/kestrel src/objfile) ;;
  report_fuzz | html_fuzz | event_readers_fuzz) dirs=(src/report) ;;
  trovel_fuzz) dirs=(src/trovel) ;;
  *) echo "$0: no such target: $target" >&2; exit 2 ;;
esac
corpora=()
for d in "$@"; do corpora+=("$(realpath "$d")"); done

build=$root/build-cov
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_C_COMPILER=clang-14 -DZU_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DZU_WERROR=OFF -DZU_SANITIZE=address \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping" >/dev/null
fi
cmake --build "$build" --target "$target" -j "${ZU_COV_JOBS:-4}" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The reporter's targets and the converter's read from the tree.
(cd "$root" && LLVM_PROFILE_FILE=$work/cov.profraw "$build/bin/$target" -runs=0 -rss_limit_mb=4096 \
  "${corpora[@]}" >"$work/replay.log" 2>&1) || { tail -n 20 "$work/replay.log"; exit 1; }
llvm-profdata-14 merge -o "$work/cov.profdata" "$work/cov.profraw"
sources=()
for d in "${dirs[@]}"; do
  while IFS= read -r f; do sources+=("$f"); done < <(find "$root/$d" -name '*.cc' ! -name '*_test.cc' ! -name '*_win*.cc' |
    sort)
done
llvm-cov-14 report "$build/bin/$target" -instr-profile="$work/cov.profdata" "${sources[@]}"
if [ -n "${ZU_COV_SHOW:-}" ]; then
  llvm-cov-14 show "$build/bin/$target" -instr-profile="$work/cov.profdata" "$root/$ZU_COV_SHOW"
fi
