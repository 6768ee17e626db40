#!/bin/sh
# Times "kestrel -w" against "openssl dgst -sha256" on the same file,
# alternating the two in one run, and prints the median ratio, for two files:
#
#   big     1 GiB of random bytes holding the ID five times;
#   many    276 MiB holding the ID ten million times, back to back (with the
#           peak memory, against the same file holding it a million times);
#
# with "spread", the cost of each occurrence when every one takes a write of
# its own, and of finishing a rewrite that was cut short:
#
#   spread  229 MiB holding the ID eight million times, one per line;
#
# and with "sync", what the syncs of the rewrite's record cost per run, in
# $TMPDIR and in /dev/shm (strace's time in each fsync call):
#
#   bench/kestrel_write/run.sh [kestrel binary] [rounds] [big|many|both|spread|sync|all]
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
marker() { printf 'MZ\377 Zu build ID: "%s"\n \377' "$1"; }
peak_kib() {  # the peak resident memory of "$@" in KiB, where GNU time is there
  if [ -x /usr/bin/time ]; then /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; else echo "?"; fi
}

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
}

if [ "$which" = big ] || [ "$which" = both ] || [ "$which" = all ]; then
  # 1 GiB of random bytes, then the marker at offset 0 and the ID at four
  # more offsets (one straddling a 31744-byte chunk boundary).
  file=$dir/big.bin
  id='bench/prefix/ABCDEFGHIJKLMNOPQRST'
  head -c 1073741824 /dev/urandom >"$file"
  marker "$id" | dd of="$file" conv=notrunc status=none
  for off in 31730 100000000 600000001 1073741790; do
    printf '%s' "$id" | dd of="$file" bs=1 seek="$off" conv=notrunc status=none
  done
  bench "$file" "1 GiB, the ID 5 times"
  rm -f "$file"
fi

if [ "$which" = many ] || [ "$which" = both ] || [ "$which" = all ]; then
  # The marker, then the 29-byte ID ten million times with nothing between;
  # and the same with a million, for the peak memory.
  file=$dir/many.bin
  id='bench/ab/ABCDEFGHIJKLMNOPQRST'
  { marker "$id"; yes "$id" | tr -d '\n' | head -c 29000000; } >"$file"
  echo "peak memory, the ID 1,000,001 times: $(peak_kib "$kestrel" -w "$file") KiB"
  { marker "$id"; yes "$id" | tr -d '\n' | head -c 290000000; } >"$file"
  echo "peak memory, the ID 10,000,001 times: $(peak_kib "$kestrel" -w "$file") KiB"
  bench "$file" "276 MiB, the ID 10,000,001 times"
  rm -f "$file"
fi

if [ "$which" = spread ] || [ "$which" = all ]; then
  # The marker, then the 29-byte ID eight million times, each on a line of
  # its own: 8,000,001 occurrences, every one a write of its own.
  file=$dir/spread.bin
  id='bench/ab/ABCDEFGHIJKLMNOPQRST'
  count=8000000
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

  # A run cut short half-way, as it leaves the file: the marker and the
  # first half new, the second half old, and its record beside the file.
  # The next run proves the record with one hash pass and finishes.
  clean=$dir/clean.bin
  mv "$file" "$clean"
  hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
  rs=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    { marker "$new"; yes "$new" | head -n $((count / 2)); yes "$id" | head -n $((count / 2)); } >"$file"
    printf 'kestrel rewrite record 1\nfile %s\nold %s\nnew %s\nsignature 0 0\n' \
      "$(stat -c '%d %i %s' "$file")" "$(hex "$id")" "$(hex "$new")" >"$file.kestrel-rewrite"
    rs="$rs $(time_ms "$kestrel" -w "$file")"
    cmp -s "$file" "$clean" || { echo "the finished rewrite differs from a clean one" >&2; exit 1; }
    [ ! -e "$file.kestrel-rewrite" ] || { echo "the record was left behind" >&2; exit 1; }
    i=$((i + 1))
  done
  echo "finishing a rewrite cut short half-way (ms):$rs"
  echo "median $(median "$rs") ms"
  rm -f "$file" "$clean"
fi

if [ "$which" = sync ] || [ "$which" = all ]; then
  # The three syncs of a run (the record, its directory, the rewritten file)
  # on a 16 KiB file whose data is on disk already, in $TMPDIR and in
  # /dev/shm; then on a 256 MiB file just written, whose sync writes its
  # data back too.
  id='bench/ab/ABCDEFGHIJKLMNOPQRST'
  fsyncs() {  # the microseconds "$kestrel -w $1" spends in fsync
    strace -T -e trace=fsync "$kestrel" -w "$1" 2>&1 >/dev/null |
      awk -F'<' '/^fsync/ {s += $2} END {printf "%d", s * 1000000}'
  }
  for where in "$dir" /dev/shm; do
    small=$(mktemp "$where/kestrel_sync.XXXXXX")
    { marker "$id"; head -c 16000 /dev/urandom; printf '%s' "$id"; } >"$small"
    sync "$small"
    ss=""
    i=0
    while [ "$i" -lt "$rounds" ]; do
      ss="$ss $(fsyncs "$small")"
      i=$((i + 1))
    done
    echo "== syncs of one run in $where, 16 KiB (us):$ss; median $(median "$ss") us"
    rm -f "$small"
  done
  big=$dir/fresh.bin
  bs=""
  i=0
  while [ "$i" -lt "$rounds" ]; do
    { marker "$id"; head -c 268435456 /dev/urandom; } >"$big"
    bs="$bs $(fsyncs "$big")"
    i=$((i + 1))
  done
  echo "== syncs of one run in $dir, 256 MiB just written (us):$bs; median $(median "$bs") us"
  rm -f "$big"
fi
