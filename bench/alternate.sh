# shellcheck shell=bash
# Timing in alternating rounds, sourced by the benchmark scripts: the
# commands in turn, round after round, so that all see the same load.
#
# The sourcing script defines run CMD INPUT (one run of a command) and
# repeats CMD (how many runs a round of it counts). alternate_rounds then
# writes WORK/NAME.CMD.times: a line "start end runs" for each round.

# The shell's own clock where it has one (bash 5): reading it starts no
# process, whose start-up would be counted in the shorter runs' times.
if [ -n "${EPOCHREALTIME:-}" ]; then
  stamp() { printf -v "$1" '%s' "$EPOCHREALTIME"; }
else
  stamp() { printf -v "$1" '%s' "$(date +%s.%N)"; }
fi

# alternate_rounds WORK NAME INPUT ROUNDS CMD...
alternate_rounds() {
  local work=$1 name=$2 in=$3 rounds=$4 c k n t0 t1
  shift 4
  for c in "$@"; do : >"$work/$name.$c.times"; done
  for _ in $(seq "$rounds"); do
    for c in "$@"; do
      n=$(repeats "$c")
      stamp t0
      for ((k = 0; k < n; k++)); do run "$c" "$in"; done
      stamp t1
      echo "$t0 $t1 $n" >>"$work/$name.$c.times"
    done
  done
}
