#!/usr/bin/env bash
# The one list of the Debian packages that building, testing and CI need, by purpose, and their
# installation: only what is missing, with apt-get alone raised to root (sudo when not root).
#
#   tools/deps.sh [PURPOSE]          installs what PURPOSE needs: programs (the default), tests or ci
#   tools/deps.sh --list PURPOSE     prints PURPOSE's packages, one a line
#   tools/deps.sh --missing PURPOSE  prints those of them not installed
#   tools/deps.sh --lacking          prints the packages of every purpose that a new machine lacks
#
# Each purpose takes in the one before it. programs: the default preset's build (the three programs and
# their unit tests). tests: every tool the tests make their fixtures with, so that none is skipped. ci:
# what .ci/run adds (layout, sanitizers' and fuzzers' runtime, benchmarks, packaging and lintian, the
# JUnit readers, the browser checks, the Windows build under Wine); only this purpose adds the i386
# architecture to dpkg, which Wine's 32-bit half needs.
set -euo pipefail

programs=(g++ make cmake pkg-config libssl-dev zlib1g-dev libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libsimdjson-dev)
tests=(binutils strace util-linux clang-14 lld-14 llvm-14 clang-19 lld-19 llvm-19)
ci=(clang-format-14 libclang-rt-14-dev libxml2-dev libbenchmark-dev jq groff dpkg-dev file lintian python3 git
  python3-junitparser libxml2-utils chromium fonts-dejavu-core poppler-utils
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386)

# The packages above that a new machine of this project's kind (its Debian 12 image) already has, as
# that image's package list gives them. .ci/run removes the others from a copy of the machine to run
# the README's commands as a newcomer would; a package added above and not here is removed there too.
shipped=(g++ make cmake pkg-config libssl-dev zlib1g-dev libgtest-dev libgmock-dev googletest
  binutils strace util-linux clang-14 lld-14 llvm-14
  clang-format-14 libclang-rt-14-dev libxml2-dev libbenchmark-dev jq dpkg-dev file python3 git libxml2-utils
  fonts-dejavu-core)

me=tools/deps.sh
die() {
  echo "$me: $*" >&2
  exit 2
}

# packages PURPOSE: the packages of PURPOSE and of the purposes before it.
packages() {
  case $1 in
    programs) printf '%s\n' "${programs[@]}" ;;
    tests) printf '%s\n' "${programs[@]}" "${tests[@]}" ;;
    ci) printf '%s\n' "${programs[@]}" "${tests[@]}" "${ci[@]}" ;;
    *) die "unknown purpose '$1' (programs, tests or ci)" ;;
  esac
}

# missing PACKAGE...: those not installed, in the order given. A name without an architecture is the
# machine's own package or an architecture-independent one.
missing() {
  local native installed
  native=$(dpkg --print-architecture)
  installed=$(dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Status}\n' 2>/dev/null |
    awk -v native="$native" '$3 == "installed" { print $1 ":" $2; if ($2 == native || $2 == "all") print $1 }')
  local p
  for p in "$@"; do
    grep -qxF -- "$p" <<<"$installed" || echo "$p"
  done
}

case ${1:-programs} in
  --list)
    packages "${2:?usage: $me --list PURPOSE}" >/dev/null
    packages "$2"
    exit
    ;;
  --missing)
    packages "${2:?usage: $me --missing PURPOSE}" >/dev/null
    mapfile -t want < <(packages "${2:?usage: $me --missing PURPOSE}")
    missing "${want[@]}"
    exit
    ;;
  --lacking)
    packages ci | grep -vxF -f <(printf '%s\n' "${shipped[@]}") || true
    exit
    ;;
  -h | --help)
    sed -n '2,/^set -e/{/^set -e/d;s/^# \{0,1\}//;p}' "$0"
    exit
    ;;
  -*) die "unknown option '$1' (see $me --help)" ;;
esac
(($# <= 1)) || die "one purpose at a time (programs, tests or ci)"
purpose=${1:-programs}
packages "$purpose" >/dev/null
mapfile -t want < <(packages "$purpose")
mapfile -t need < <(missing "${want[@]}")
((${#need[@]})) || exit 0

root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || die "installing ${need[*]} needs root: run this as root, or install sudo"
  root=(sudo)
fi
apt=("${root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600)
echo "$me: installing for $purpose: ${need[*]}" >&2
if [ "$purpose" = ci ] && grep -q ':i386$' < <(printf '%s\n' "${need[@]}") &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "$me: adding the i386 architecture to dpkg (for Wine's 32-bit half)" >&2
  "${root[@]}" dpkg --add-architecture i386
fi
"${apt[@]}" -qq update >/dev/null
"${apt[@]}" -qq --no-install-recommends install "${need[@]}" >/dev/null
mapfile -t still < <(missing "${need[@]}")
((${#still[@]} == 0)) || die "still not installed: ${still[*]}"
echo "$me: installed for $purpose: ${need[*]}" >&2
