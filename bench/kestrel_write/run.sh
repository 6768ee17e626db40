#!/bin/sh
# Times "kestrel -w" against "openssl dgst -sha256" on the same file,
# alternating the two in one run, and prints the median ratio, for two files:
#
#   big     1 GiB of random bytes holding the ID five times;
#   many    276 MiB holding the ID ten million times, back to back;
#
# and, with "spread", the cost of each occurrence when every one takes a
# write of its own, and of finishing a rewrite that was cut short:
#
#   spread  229 MiB holding the ID eight million times, one per line.
#
#   bench/kestrel_write/run.sh [kestrel binary] [rounds] [big|many|both|spread|all]
#
# The files live in $TMPDIR (default /tmp) and are removed at the end. Both
# commands read them from the page cache after a warm-up run.
set -eu

kestrel=${1:-build-bench/bin/kestrel}
rounds=${2:-9}
which=${3:-both}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel_write.XXXXXX")
trap 'rm -rf "$dir"' EXIT

now() { date +%s%N; }
time_ms() {  # runs "$@" and prints its wall time in milliseconds
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo $(((t1 - t0) / 1000000))
}
median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Times both commands on "$1" and prints the figures under the name "$2".
bench() {
  file=$1
  "$kestrel" -w "$file"
  openssl dgst -sha256 "$file" >/dev/null
  ks=""
  os=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    ks="$ks $(time_ms "$kestrel" -w "$file")"
    os="$os $(time_ms openssl dgst -sha256 "$file")"
    i=$((i + 1))
  done
  km=$(median "$ks")
  om=$(median "$os")
  echo "== $2"
  echo "kestrel -w (ms):         $ks"
  echo "openssl dgst -sha256 (ms):$os"
  echo "median: kestrel -w ${km} ms, openssl ${om} ms, ratio $(awk "BEGIN {printf \"%.3f\", $km / $om}")"
  echo "ID after the runs: $("$kestrel" "$file")"
  rm -f "$file"
}

if [ "$which" = big ] || [ "$which" = both ] || [ "$which" = all ]; then
  # 1 GiB of random bytes, then the marker at offset 0 and the ID at four
  # more offsets (one straddling a 31744-byte chunk boundary).
  file=$dir/big.bin
  id='bench/prefix/ABCDEFGHIJKLMNOPQRST'
  head -c 1073741824 /dev/urandom >"$file"
  printf 'MZ\377 Zu build ID: "%s"\n \377' "$id" | dd of="$file" conv=notrunc status=none
  for off in 31730 100000000 600000001 1073741790; do
    printf '%s' "$id" | dd of="$file" bs=1 seek="$off" conv=notrunc status=none
  done
  bench "$file" "1 GiB, the ID 5 times"
fi

if [ "$which" = many ] || [ "$which" = both ] || [ "$which" = all ]; then
  # The marker, then the 29-byte ID ten million times with nothing between.
  file=$dir/many.bin
  id='bench/ab/ABCDEFGHIJKLMNOPQRST'
  { printf 'MZ\377 Zu build ID: "%s"\n \377' "$id"; yes "$id" | tr -d '\n' | head -c 290000000; } >"$file"
  bench "$file" "276 MiB, the ID 10,000,001 times"
fi

if [ "$which" = spread ] || [ "$which" = all ]; then
  # The marker, then the 29-byte ID eight million times, each on a line of
  # its own: 8,000,001 occurrences, every one a write of its own.
  file=$dir/spread.bin
  id='bench/ab/ABCDEFGHIJKLMNOPQRST'
  count=8000000
  marker() { printf 'MZ\377 Zu build ID: "%s"\n \377' "$1"; }
  { marker "$id"; yes "$id" | head -n "$count"; } >"$file"
  "$kestrel" -w "$file"
  new=$("$kestrel" "$file")
  ks=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    ks="$ks $(time_ms "$kestrel" -w "$file")"
    i=$((i + 1))
  done
  km=$(median "$ks")
  echo "== 229 MiB, the ID $((count + 1)) times, one write each"
  echo "kestrel -w (ms):$ks"
  echo "median ${km} ms: $(awk "BEGIN {printf \"%.2f\", $km * 1000 / ($count + 1)}") us per occurrence"

  # A run cut short half-way: the first occurrence and the second half still
  # old, the first half new. The next run makes one more hash pass and
  # finishes the rewrite.
  clean=$dir/clean.bin
  mv "$file" "$clean"
  rs=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    { marker "$id"; yes "$new" | head -n $((count / 2)); yes "$id" | head -n $((count / 2)); } >"$file"
    rs="$rs $(time_ms "$kestrel" -w "$file")"
    cmp -s "$file" "$clean" || { echo "the finished rewrite differs from a clean one" >&2; exit 1; }
    i=$((i + 1))
  done
  echo "finishing a rewrite cut short half-way (ms):$rs"
  echo "median $(median "$rs") ms"
  rm -f "$file" "$clean"
fi
