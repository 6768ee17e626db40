#!/usr/bin/env bash
# Plants, one at a time, each fault the fuzz targets are meant to find in a
# scratch copy of the tree, and checks that the target finds it from its
# seeds within a fixed number of runs with a fixed seed.
#
# Usage: fuzz/planted_faults.sh [FAULT...]   (default: all of them)
# Environment: ZU_FAULT_RUNS (runs per fault, default 100000), ZU_FAULT_SEED
# (libFuzzer's -seed, default 1), ZU_FAULT_JOBS (build jobs, default 2),
# ZU_FAULT_DIR (the scratch directory; default a new temporary one, removed
# at the end).
#
# For each fault: the scratch tree gets the fault, the fuzz preset builds
# the target there, and the target runs twice with -runs=N -seed=S: from all
# its seeds, and from those that do not find the fault on their own (each
# seed is run once first), so that the second run shows what the seeds'
# mutations find. The fault is found when the target stops on a failed
# check. Exits 1 when a fault is not found from all the seeds.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${ZU_FAULT_RUNS:-100000}
seed=${ZU_FAULT_SEED:-1}
jobs=${ZU_FAULT_JOBS:-2}
if [ -n "${ZU_FAULT_DIR:-}" ]; then
  scratch=$ZU_FAULT_DIR
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
fi

# NAME TARGET FILE: a fault, the target that must find it and the file it is
# planted in; plant_NAME rewrites that file.
faults=(
  "elf-notes-read-twice kestrel_read_fuzz src/kestrel/elf_note.cc"
  "macho-commands-kept kestrel_read_fuzz src/objfile/macho.cc"
  "xml-ampersand-unescaped report_fuzz src/report/xml_text.cc"
  "trovel-name-cut trovel_fuzz src/trovel/stream_converter.cc"
)

# Replaces the one occurrence of OLD in FILE by NEW; fails when OLD is not
# there exactly once (the code has moved: the fault needs updating).
replace() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, old, new = sys.argv[1:]
text = open(path).read()
if text.count(old) != 1:
    sys.exit("planted_faults.sh: %r is not in %s exactly once" % (old, path))
open(path, "w").write(text.replace(old, new))
EOF
}

# Each note segment read from the file is read a second time.
plant_elf-notes-read-twice() {
  replace "$1" "base::Result<std::string> r = readExactly(f, prog.filesz);" \
    "base::Result<std::string> r = readExactly(f, prog.filesz);
      if (r.ok()) {
        (void)f.Seek(static_cast<int64_t>(prog.offset));
        r = readExactly(f, prog.filesz);
      }"
}
# The lookup of one section keeps every load command with its bytes.
plant_macho-commands-kept() {
  replace "$1" "const bool kept = keep == nullptr ||" "const bool kept = keep != nullptr || keep == nullptr ||"
}
# The XML text writer leaves & as it is.
plant_xml-ampersand-unescaped() {
  replace "$1" 'out.append("&amp;");' 'out.append("&");'
}
# The name of a run, pause or cont line loses its last byte.
plant_trovel-name-cut() {
  replace "$1" "  flushReport(0);
  setTestName(name);" "  flushReport(0);
  setTestName(name.substr(0, name.empty() ? 0 : name.size() - 1));"
}

log() { printf '%s\n' "$*" >&2; }

# The scratch tree: the files git tracks, as they are in this tree, newer
# than anything an earlier run built in the same directory.
mkdir -p "$scratch/tree"
git ls-files -z | tar --null -T - -cf - | tar -xmf - -C "$scratch/tree"
tree=$scratch/tree
build=$tree/build-fuzz
log "configuring the fuzz preset in $tree"
(cd "$tree" && cmake --preset fuzz -DZU_WERROR=OFF >"$scratch/configure.log" 2>&1) ||
  { tail -n 20 "$scratch/configure.log"; exit 1; }

# TARGET LOG DIR...: runs the target over the seed directories; true when it
# stopped on a failed check.
fuzz() {
  local target=$1 out=$2
  shift 2
  local flags=()
  [ -f "fuzz/$target.dict" ] && flags+=("-dict=fuzz/$target.dict")
  [ -f "fuzz/$target.flags" ] && mapfile -t -O "${#flags[@]}" flags < <(grep -v '^#' "fuzz/$target.flags")
  local corpus=$scratch/corpus-$target
  rm -rf "$corpus" && mkdir -p "$corpus"
  if (cd "$tree" && "$build/bin/$target" -runs="$runs" -seed="$seed" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$scratch/" "${flags[@]}" "$corpus" "$@") >"$out" 2>&1; then
    return 1
  fi
  grep -q 'deadly signal' "$out"
}

# The runs a target made before it stopped, from its final statistics.
runsOf() { grep -oE 'stat::number_of_executed_units: [0-9]+' "$1" | grep -oE '[0-9]+$' || echo "?"; }

status=0
selected=("$@")
total_start=$(date +%s)
for f in "${faults[@]}"; do
  read -r name target file <<<"$f"
  if ((${#selected[@]})) && [[ ! " ${selected[*]} " == *" $name "* ]]; then continue; fi
  start=$(date +%s)
  cp "$file" "$tree/$file"  # the file as it is, then with the fault
  "plant_$name" "$tree/$file"
  log "== $name: building $target"
  (cd "$tree" && cmake --build build-fuzz --target "$target" -j "$jobs" >"$scratch/build-$name.log" 2>&1) ||
    { tail -n 20 "$scratch/build-$name.log"; exit 1; }
  if [ "$target" = kestrel_read_fuzz ]; then
    (cd "$tree" && cmake --build build-fuzz --target kestrel_read_fuzz_seeds >>"$scratch/build-$name.log" 2>&1)
  fi
  seeds=("$tree/fuzz/seeds/$target")
  [ -d "$build/seeds/$target" ] && seeds+=("$build/seeds/$target")

  # The seeds that find the fault by themselves, and the others.
  rest=$scratch/rest-$target
  rm -rf "$rest" && mkdir -p "$rest"
  direct=()
  count=0
  for d in "${seeds[@]}"; do
    for s in "$d"/*; do
      count=$((count + 1))
      if (cd "$tree" && "$build/bin/$target" -rss_limit_mb=2048 "$s") >/dev/null 2>&1; then
        cp "$s" "$rest/"
      else
        direct+=("$(basename "$s")")
      fi
    done
  done

  all="not found"
  if fuzz "$target" "$scratch/all-$name.log" "${seeds[@]}"; then
    all="found after $(runsOf "$scratch/all-$name.log") runs"
  else
    status=1
  fi
  mutated="not found within $runs runs"
  if fuzz "$target" "$scratch/rest-$name.log" "$rest"; then
    mutated="found after $(runsOf "$scratch/rest-$name.log") runs"
  fi
  cp "$file" "$tree/$file"
  printf '%s (%s, -runs=%s -seed=%s): from all %d seeds %s; %d seeds find it alone (%s); from the other seeds %s; %ds\n' \
    "$name" "$target" "$runs" "$seed" "$count" "$all" "${#direct[@]}" "${direct[*]:-none}" "$mutated" \
    $(($(date +%s) - start))
done
printf 'planted faults: %ds in all\n' $(($(date +%s) - total_start))
exit $status
