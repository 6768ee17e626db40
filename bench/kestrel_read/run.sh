#!/bin/sh
# Times "kestrel FILE" against "readelf -n FILE" on a linked executable of
# more than 100 MB whose GNU build ID lies in its first bytes, in one run,
# and counts the bytes each of them reads from that file.
#
#   bench/kestrel_read/run.sh [kestrel binary] [runs]
#
# The executable is built in $TMPDIR (default /tmp) with gcc and a 120 MiB
# read-only array, and removed at the end. Timing uses hyperfine when it is
# installed, a plain loop otherwise; the byte counts come from strace. The
# usage run "kestrel -h" is timed too, as the cost of starting the program.
set -eu

kestrel=${1:-build-rel/bin/kestrel}
runs=${2:-50}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel_read.XXXXXX")
trap 'rm -rf "$dir"' EXIT
file=$dir/big

cat >"$dir/big.c" <<'C'
const char big[120 << 20] = {1};
int main(int argc, char **argv) { return big[argc] + (argv != 0); }
C
gcc -O1 -Wl,--build-id=sha1 -o "$file" "$dir/big.c"
printf 'file: %s bytes\n' "$(wc -c <"$file")"
printf 'kestrel: %s\n' "$("$kestrel" "$file" | od -An -tx1 | tr -d ' \n' | sed 's/0a$//')"
printf 'readelf: %s\n' "$(readelf -n "$file" | sed -n 's/.*Build ID: //p')"

# Bytes read from the file itself (not from the program's libraries): strace
# -y names the file behind each descriptor.
bytes_read() {
  strace -f -y -e trace=read,pread64,readv,preadv,mmap -o "$dir/trace" "$@" >/dev/null
  awk -v f="$file" 'index($0, f ">") && /^[0-9]+ +(read|pread64|readv|preadv)\(/ {
      n = $NF; if (n > 0) sum += n; calls++ }
    index($0, f ">") && /mmap\(/ { maps++ }
    END { printf "%d bytes in %d reads, %d mappings of the file\n", sum, calls, maps }' "$dir/trace"
}
if command -v strace >/dev/null; then
  printf 'kestrel reads  %s\n' "$(bytes_read "$kestrel" "$file")"
  printf 'readelf reads  %s\n' "$(bytes_read readelf -n "$file")"
fi

if command -v hyperfine >/dev/null; then
  # "kestrel -h" reads nothing: it shows what starting the program costs.
  hyperfine -N -i --warmup 5 --runs "$runs" "$kestrel $file" "readelf -n $file" "$kestrel -h"
else
  now() { date +%s%N; }
  for cmd in "$kestrel" "readelf -n"; do
    t0=$(now)
    i=0
    while [ $i -lt "$runs" ]; do $cmd "$file" >/dev/null; i=$((i + 1)); done
    t1=$(now)
    printf '%-12s %d us per run\n' "$cmd" $(((t1 - t0) / 1000 / runs))
  done
fi
