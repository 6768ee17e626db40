#!/bin/bash
# The converter library's coverage (regions, lines, branches) that corpora of
# the converter fuzz target reach, through one source-coverage build.
# Usage: fuzz/trovel_coverage.sh [-t TARGET_SOURCE] CORPUS_DIR...
# TARGET_SOURCE (default fuzz/trovel_fuzz.cc) is the target whose input
# layout the corpora have; the library is this tree's, so figures of corpora
# from different targets compare. Needs clang-14, llvm-14 and a build of the
# default preset (for libzu_base.a).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$root/fuzz/trovel_fuzz.cc
if [ "${1:-}" = -t ]; then
  target=$(realpath "$2")
  shift 2
fi
(($#)) || { echo "usage: $0 [-t TARGET_SOURCE] CORPUS_DIR..." >&2; exit 2; }
base=$root/build/src/base/libzu_base.a
[ -f "$base" ] || { echo "build the default preset first (no $base)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib=(event gather_buffer line_buffer converter)
flags=(-std=c++20 -O1 -I"$root/src" -I"$root/include")
objs=() srcs=()
for f in "${lib[@]}"; do
  srcs+=("$root/src/trovel/$f.cc")
  objs+=("$work/$f.o")
  clang++-14 "${flags[@]}" -fprofile-instr-generate -fcoverage-mapping -c "$root/src/trovel/$f.cc" -o "$work/$f.o"
done
clang++-14 "${flags[@]}" -c "$target" -o "$work/target.o"
clang++-14 "${flags[@]}" -fprofile-instr-generate "$root/fuzz/replay_main.cc" "$work/target.o" "${objs[@]}" "$base" \
  -o "$work/replay"
LLVM_PROFILE_FILE=$work/replay.profraw "$work/replay" "$@"
llvm-profdata-14 merge -o "$work/replay.profdata" "$work/replay.profraw"
llvm-cov-14 report "$work/replay" -instr-profile="$work/replay.profdata" "${srcs[@]}"
