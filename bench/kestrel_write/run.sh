#!/bin/sh
# Times "kestrel -w" on a 1 GiB file against "openssl dgst -sha256" on the
# same file, alternating the two in one run, and prints the median ratio.
#
#   bench/kestrel_write/run.sh [kestrel binary] [rounds]
#
# The file is random bytes with a raw ID marker at the front and the ID at a
# few places further on; it lives in $TMPDIR (default /tmp) and is removed at
# the end. Both commands read it from the page cache after a warm-up run.
set -eu

kestrel=${1:-build-bench/bin/kestrel}
rounds=${2:-9}
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel_write.XXXXXX")
trap 'rm -rf "$dir"' EXIT
file=$dir/big.bin
id='bench/prefix/ABCDEFGHIJKLMNOPQRST'

# 1 GiB of random bytes, then the marker at offset 0 and the ID at four
# more offsets (one straddling a 31744-byte chunk boundary).
head -c 1073741824 /dev/urandom >"$file"
printf 'MZ\377 Zu build ID: "%s"\n \377' "$id" | dd of="$file" conv=notrunc status=none
for off in 31730 100000000 600000001 1073741790; do
  printf '%s' "$id" | dd of="$file" bs=1 seek="$off" conv=notrunc status=none
done

now() { date +%s%N; }
time_ms() {  # runs "$@" and prints its wall time in milliseconds
  t0=$(now)
  "$@" >/dev/null
  t1=$(now)
  echo $(((t1 - t0) / 1000000))
}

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

median() { printf '%s\n' $1 | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
km=$(median "$ks")
om=$(median "$os")
echo "kestrel -w (ms):         $ks"
echo "openssl dgst -sha256 (ms):$os"
echo "median: kestrel -w ${km} ms, openssl ${om} ms, ratio $(awk "BEGIN {printf \"%.3f\", $km / $om}")"
echo "ID after the runs: $("$kestrel" "$file")"
