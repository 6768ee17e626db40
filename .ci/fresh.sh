#!/usr/bin/env bash
# The newcomer's path: runs the README's two Quick start commands, exactly as README.md writes them, in a
# fresh clone inside a copy of this machine with the packages that a new machine lacks taken out.
#
# The copy is an overlay of / in a mount namespace of its own, entered with chroot: what is written there,
# installed packages among them, goes to a scratch upper layer and leaves the machine as it was; the
# machine's downloaded package files are read through the overlay, so nothing is fetched twice. Taken
# out: the packages of tools/deps.sh that the image lacks (tools/deps.sh --lacking), with those that
# depend on them, and the i386 architecture with every package of it. The fresh clone is a directory of
# the machine, seen at the checkout's own path inside the copy, so that its build/ can serve CI's later
# stages: it is moved to the checkout when the checkout has none. Where no overlay can be made, says so
# in one line and exits 0. Exits non-zero when a command fails, prints a warning, or does not give what
# it should: the main job's event lines, the test suite's passing close, no skip for a missing tool
# (ZU_FIXTURE_TOOLS=required turns a missing fixture tool into a failure), no i386 architecture.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD

# The first two code blocks of the Quick start section, each one line.
mapfile -t commands < <(awk '
  /^## / { q = ($0 == "## Quick start"); next }
  !q { next }
  /^    / { if (!inblock) { n++; inblock = 1; lines = 0 } lines++; if (n <= 2) { print (lines > 1 ? "MORE " : "") substr($0, 5) } next }
  { inblock = 0 }' README.md)
if ((${#commands[@]} != 2)) || [[ ${commands[0]} == "MORE "* || ${commands[1]} == "MORE "* ]]; then
  printf '%s\n' "${commands[@]}" >&2
  echo "README.md: the Quick start section does not begin with two one-line commands" >&2
  exit 1
fi

skip() {
  echo "fresh machine: $*; this stage is left out"
  exit 0
}
((EUID == 0)) || skip "no overlay of / can be made without root"
command -v unshare >/dev/null || skip "no overlay of / can be made without unshare"
work=$(mktemp -d /var/tmp/zu-fresh.XXXXXX)
cleanup() { mountpoint -q "$work/root" || rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/upper" "$work/work" "$work/root"
if ! why=$(unshare -m --propagation private \
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$work/root" 2>&1); then
  why=${why%%$'\n'*}
  skip "no overlay of / can be made here (${why:-mount failed})"
fi
rm -rf "$work/upper" "$work/work"
mkdir -p "$work/upper" "$work/work"

git clone -q "$checkout" "$work/clone"
mapfile -t lacking < <(tools/deps.sh --lacking)
printf '%s\n' "${commands[@]}" >"$work/commands"

# Inside the mount namespace: the overlay, the copy entered with chroot, the packages taken out, the two
# commands in turn. Each step's output goes to a file of $work, the two commands' also to the terminal.
cat >"$work/inside.sh" <<'EOF'
set -euo pipefail
work=$1 checkout=$2
shift 2
root=$work/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount -o remount,bind,ro "$root/sys"
mount --rbind /dev "$root/dev"
mountpoint -q "$root/dev/pts" || mount -t devpts devpts "$root/dev/pts"
mkdir -p "$root$checkout"
mount --bind "$work/clone" "$root$checkout"
in_copy() { chroot "$root" /usr/bin/env ZU_FIXTURE_TOOLS=required bash -c 'cd "$1" && shift && eval "$*"' - "$checkout" "$@"; }

# Out: the packages a new machine lacks, those that need them (apt works the set out) and those that
# were there only for them, and i386.
t0=$SECONDS
declare -A installed=()
while read -r name; do installed[$name]=1; done < <(chroot "$root" dpkg-query -W \
  -f='${Package}:${Architecture} ${db:Status-Status}\n' | awk '$2 == "installed" { print $1 }')
native=$(chroot "$root" dpkg --print-architecture)
out=()
for p in "$@"; do
  if [ -n "${installed[$p]:-}${installed[$p:$native]:-}${installed[$p:all]:-}" ]; then out+=("$p"); fi
done
apt_out=(chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq purge)
orphans() { chroot "$root" apt-get -s autoremove | awk '/^Remv /{ print $2 }'; }
if ((${#out[@]})); then
  orphans >"$work/orphans-before"
  "${apt_out[@]}" "${out[@]}" >"$work/purge.log" 2>&1 ||
    { tail -n 30 "$work/purge.log"; echo "taking the packages out of the copy failed" >&2; exit 1; }
  # And what was installed only for them (not what nothing needed before).
  mapfile -t left < <(orphans | grep -vxF -f "$work/orphans-before" || true)
  if ((${#left[@]})); then
    "${apt_out[@]}" "${left[@]}" >>"$work/purge.log" 2>&1 ||
      { tail -n 30 "$work/purge.log"; echo "taking their dependencies out of the copy failed" >&2; exit 1; }
    out+=("${left[@]}")
  fi
fi
mapfile -t i386 < <(chroot "$root" dpkg-query -W -f='${Package}:${Architecture} ${db:Status-Status}\n' |
  awk '$1 ~ /:i386$/ && $2 == "installed" { print $1 }')
# What is left of i386, the C library among it: nothing of the machine's own architecture may go with it.
if ((${#i386[@]})); then
  if chroot "$root" apt-get -s purge "${i386[@]}" | grep -E '^(Purg|Remv|Inst) ' | grep -v ':i386 '; then
    echo "taking i386 out of the copy would change the packages above" >&2
    exit 1
  fi
  "${apt_out[@]}" --allow-remove-essential "${i386[@]}" >>"$work/purge.log" 2>&1 ||
    { tail -n 30 "$work/purge.log"; echo "taking i386 out of the copy failed" >&2; exit 1; }
fi
if chroot "$root" dpkg --print-foreign-architectures | grep -qx i386; then
  chroot "$root" dpkg --remove-architecture i386
fi
still=$(chroot "$root" bash -c 'cd "$1" && tools/deps.sh --missing ci' - "$checkout")
echo "the copy: $((${#out[@]} + ${#i386[@]})) packages taken out ($((SECONDS - t0)) s); of tools/deps.sh's, it lacks:" $still

mapfile -t commands <"$work/commands"
for n in 1 2; do
  echo
  echo "\$ ${commands[n - 1]}"
  t0=$SECONDS
  set +e
  in_copy "${commands[n - 1]}" </dev/null 2>&1 | tee "$work/command$n.log"
  status=${PIPESTATUS[0]}
  set -e
  echo "(command $n: exit status $status, $((SECONDS - t0)) s)"
  ((status == 0)) || exit 1
done

# Run again on the copy that now has everything: nothing to do, and no root needed for that.
chroot "$root" setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp bash -c 'cd "$1" && tools/deps.sh tests' - \
  "$checkout" >"$work/again.log" 2>&1 || { cat "$work/again.log"; echo "tools/deps.sh tests again failed" >&2; exit 1; }
[ ! -s "$work/again.log" ] || { cat "$work/again.log"; echo "tools/deps.sh tests again did something" >&2; exit 1; }
chroot "$root" dpkg --print-foreign-architectures >"$work/arch.log"
# The events of the example, as the built trovel writes them.
chroot "$root" bash -c 'cd "$1" && build/bin/trovel -p example < examples/verbose.txt' - "$checkout" >"$work/events.json"
EOF
unshare -m --propagation private bash "$work/inside.sh" "$work" "$checkout" "${lacking[@]}"

fail() {
  echo "fresh machine: $*" >&2
  exit 1
}
# No warning in what either command printed (CMake's, the compiler's, the linker's).
if grep -iE 'warning(:| \()' "$work/command1.log" "$work/command2.log"; then fail "the README's commands printed warnings"; fi
# The first ends with the example's event lines: one JSON object a line, the last the run's result.
[ -s "$work/events.json" ] || fail "trovel wrote no events for examples/verbose.txt"
lines=$(wc -l <"$work/events.json")
cmp -s <(tail -n "$lines" "$work/command1.log") "$work/events.json" ||
  fail "the first command does not end with the example's event lines"
grep -qvE '^\{"Action":"[a-z]+","Package":"example"' "$work/events.json" && fail "lines of trovel's output are not events"
[ "$(tail -n 1 "$work/events.json")" = '{"Action":"fail","Package":"example"}' ] ||
  fail "the example's last event is not the run's failure: $(tail -n 1 "$work/events.json")"
echo "the first command converted the example: $lines event lines"
# The second closes with every test passed, none skipped for want of a tool.
close=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$work/command2.log" | tail -n 1)
[[ $close == "100% tests passed, 0 tests failed out of "* ]] || fail "the test suite did not pass: ${close:-no close}"
tool_skips=$(grep -A1 ': Skipped$' "$work/clone/build/Testing/Temporary/LastTest.log" |
  grep -iE 'needs|missing|not installed|without' || true)
[ -z "$tool_skips" ] || fail "tests skipped for a missing tool: $tool_skips"
echo "the second command: $close, none skipped for a missing tool"
[ ! -s "$work/arch.log" ] || fail "the tests' packages added the architecture $(cat "$work/arch.log")"
echo "run again, tools/deps.sh tests did nothing; no architecture added to dpkg"

# The build serves CI's later stages, where the checkout has none of its own.
if [ ! -e build ]; then
  mv "$work/clone/build" build
  echo "$close" >build/ci-fresh-tested
  echo "build/ of the fresh clone moved to the checkout"
fi
