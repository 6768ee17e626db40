#!/usr/bin/env bash
# Checks an installed tree as an embedding project meets it: the files, the
# headers alone, the example consumer built with CMake and with pkg-config,
# a plugin (a shared object) built over the libraries, a moved prefix (with
# pkg-config and CMake).
#   tools/check_install.sh PREFIX static|shared PROGRAM...
# Runs from the source tree; exits non-zero at the first fault.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$1 kind=$2
shift 2
programs=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_install ($kind): $*" >&2; exit 1; }

# --- the files -----------------------------------------------------------------
want=(lib/cmake/zu/zuConfig.cmake lib/cmake/zu/zuConfigVersion.cmake lib/pkgconfig/zu.pc
      share/doc/zu-tools/LICENSE share/doc/zu-tools/README.md)
for p in "${programs[@]}"; do want+=("bin/$p" "share/man/man1/$p.1.gz"); done
if [ "$kind" = shared ]; then
  want+=(lib/libzu.so lib/libzu.so.2)
  [ -z "$(find "$prefix/lib" -name '*.a')" ] || fail "archives installed beside the shared library"
else
  want+=(lib/libzu_trovel.a lib/libzu_kestrel.a lib/libzu_base.a)
fi
for f in "${want[@]}"; do [ -e "$prefix/$f" ] || fail "not installed: $f"; done

# The installed documents' relative links lead to installed files.
bash tools/check_links.sh "$prefix/share/doc/zu-tools" || fail "the installed documents' links lead nowhere"

# Only the public headers are installed, and each compiles on its own.
for h in "$prefix"/include/zu/*/*.h; do
  printf '#include <%s>\n' "${h#"$prefix/include/"}" | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    -I"$prefix/include" -x c++ - || fail "installed header does not compile alone: $h"
done
extra=$(find "$prefix/include" -name '*.h' | grep -vE '/include/zu/(base|trovel|kestrel)/' || true)
[ -z "$extra" ] || fail "internal headers installed: $extra"

if [ "$kind" = shared ]; then
  lib=$(readlink -f "$prefix/lib/libzu.so")
  readelf -d "$lib" | grep -q 'Library soname: \[libzu.so.2\]' || fail "libzu.so has not the SONAME libzu.so.2"
  [[ $(basename "$lib") =~ ^libzu\.so\.2\.[0-9]+\.[0-9]+$ ]] || fail "libzu.so.2 is not a file of the full version: $lib"
  # Nothing but the public API leaves the library.
  leaked=$(nm -D --defined-only "$lib" | c++filt | awk '$3 != "ZU_2" {print substr($0, index($0, $3))}' |
           grep -vE '^(zu::|typeinfo (name )?for zu::)' || true)
  [ -z "$leaked" ] || fail "libzu.so exports more than the public API:
$leaked"
fi

# --- consumers -----------------------------------------------------------------
marker_file() { printf 'bytes \xff Zu build ID: "abcdefghij/ABCDEFGHIJKLMNOPQRST"\n \xff more\n' >"$1"; }
rewritten_id=abcdefghij/HLBS3qKAD0zv9RI9BgxZ
# run_consumer NAME PROGRAM: the consumer converts the example transcript and
# rewrites a marker file's ID.
run_consumer() {
  marker_file "$scratch/$1.bin"
  out=$("$2" examples/verbose.txt "$scratch/$1.bin") || fail "$1: the consumer failed: $out"
  grep -qx "events: 4 pass, 2 fail, 1 skip" <<<"$out" || fail "$1: wrong events: $out"
  grep -qx "new build ID: $rewritten_id" <<<"$out" || fail "$1: the rewrite went wrong: $out"
  echo "$1: ok"
}

# CMake: the package with its version check.
cmake -S examples/consumer -B "$scratch/cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
  cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 || { cat "$scratch/cmake.log"; fail "the consumer does not build"; }
! grep -iE 'warning(:| \()' "$scratch/cmake.log" || fail "the consumer build printed warnings"
run_consumer cmake "$scratch/cmake/zu_consumer"
if [ "$kind" = shared ]; then
  ldd "$scratch/cmake/zu_consumer" | grep -q "libzu.so.2 => $prefix/lib/libzu.so.2" ||
    fail "the CMake consumer does not run on the installed libzu.so.2"
fi
# Another major version is another API: neither the one before nor the one
# after this one is accepted.
for other in 1.0 3.0; do
  mkdir -p "$scratch/v$other"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(v LANGUAGES CXX)\nfind_package(zu %s CONFIG REQUIRED)\n' \
    "$other" >"$scratch/v$other/CMakeLists.txt"
  if cmake -S "$scratch/v$other" -B "$scratch/v$other/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
    fail "find_package(zu $other) accepted version 2"
  fi
done

# pkg-config, with both compilers; from a moved copy of the tree too.
pc() { PKG_CONFIG_PATH="$1/lib/pkgconfig" pkg-config "${@:2}" zu; }
rpath=()
[ "$kind" = shared ] && rpath=("-Wl,-rpath,$prefix/lib")
for cxx in g++ clang++-14; do
  # shellcheck disable=SC2046
  $cxx -std=c++20 -Wall -Wextra -Werror -o "$scratch/pc-$cxx" examples/consumer/main.cc \
    $(pc "$prefix" --cflags --libs) "${rpath[@]}" || fail "the pkg-config build with $cxx failed"
  run_consumer "pkg-config, $cxx" "$scratch/pc-$cxx"
done
cp -a "$prefix" "$scratch/moved"
moved_rpath=()
[ "$kind" = shared ] && moved_rpath=("-Wl,-rpath,$scratch/moved/lib")
# shellcheck disable=SC2046
g++ -std=c++20 -o "$scratch/pc-moved" examples/consumer/main.cc $(pc "$scratch/moved" --cflags --libs) \
  "${moved_rpath[@]}"
case "$(pc "$scratch/moved" --cflags)" in *"$scratch/moved"*) ;; *) fail "zu.pc does not follow a moved tree" ;; esac
run_consumer "moved prefix, pkg-config" "$scratch/pc-moved"
cmake -S examples/consumer -B "$scratch/cmake-moved" -DCMAKE_PREFIX_PATH="$scratch/moved" >"$scratch/cmake-moved.log" 2>&1 &&
  cmake --build "$scratch/cmake-moved" >>"$scratch/cmake-moved.log" 2>&1 ||
  { cat "$scratch/cmake-moved.log"; fail "the consumer does not build against a moved tree"; }
! grep -rqF "$prefix/" "$scratch/cmake-moved" || fail "the CMake package of a moved tree still points into $prefix"
if [ "$kind" = shared ]; then
  ldd "$scratch/cmake-moved/zu_consumer" | grep -q "libzu.so.2 => $scratch/moved/lib/libzu.so.2" ||
    fail "the CMake consumer of a moved tree does not run on its libzu.so.2"
fi
run_consumer "moved prefix, CMake" "$scratch/cmake-moved/zu_consumer"

# A plugin: the libraries linked into a shared object, which a program loads.
cat >"$scratch/plugin.cc" <<'EOF'
#include <zu/base/io.h>
#include <zu/trovel/converter.h>

#include <string>

namespace {
struct sink final : zu::base::Writer {
  std::string text;
  zu::base::IoResult Write(std::string_view b) override {
    text.append(b);
    return {b.size(), zu::base::Error()};
  }
};
}  // namespace

extern "C" int plugin_events(const char* transcript) {
  sink s;
  auto c = zu::trovel::NewConverter(s, "plugin", zu::trovel::Mode::WithTimes);
  (void)c->Write(transcript);
  (void)c->Close();
  int n = 0;
  for (char ch : s.text) n += ch == '\n';
  return n;
}
EOF
cat >"$scratch/host.c" <<'EOF'
#include <stdio.h>
int plugin_events(const char* transcript);
int main(void) {
  printf("%d\n", plugin_events("=== RUN   TestA\n--- PASS: TestA (0.01s)\nPASS\n"));
  return 0;
}
EOF
# shellcheck disable=SC2046
g++ -std=c++20 -shared -fPIC -Wl,--no-undefined -o "$scratch/libplugin.so" "$scratch/plugin.cc" \
  $(pc "$prefix" --cflags --libs) "${rpath[@]}" || fail "the libraries do not link into a shared object"
gcc -o "$scratch/host" "$scratch/host.c" -L"$scratch" -lplugin -Wl,-rpath,"$scratch"
[ "$("$scratch/host")" = 6 ] || fail "the plugin's converter gave the wrong number of events"
echo "plugin: ok"
