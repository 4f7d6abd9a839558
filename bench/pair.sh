#!/usr/bin/env bash
# Times command A against command B, alternating A B A B so that drift of the
# machine's speed hits both alike. Each sample runs the command REPEAT times in
# a row (short commands need that to rise above the clock's resolution).
# Prints the median wall time per run of each, the median of the per-sample
# ratios A/B, and each command's peak resident memory.
#
# --before 'COMMAND' runs before every run of either command (the timed ones,
# the warm-up and the memory run) and is not timed: it resets what a run
# leaves behind, such as an output directory.
#
# -w WARMUPS runs of each command before the samples are not counted
# (default 1; 0 when the caller ran both already).
#
#   pair.sh [-n SAMPLES] [-r REPEAT] [-w WARMUPS] [--before 'CMD'] --vs 'COMMAND B' -- COMMAND A...
set -euo pipefail

samples=10 repeat=1 warmups=1 other="" before=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) samples=$2; shift 2 ;;
    -r) repeat=$2; shift 2 ;;
    -w) warmups=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --vs) other=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: pair.sh [-n N] [-r R] [-w W] [--before 'CMD'] --vs 'CMD_B' -- CMD_A..." >&2; exit 2 ;;
  esac
done
[ -n "$other" ] && [ $# -gt 0 ] || { echo "pair.sh: need --vs and a command" >&2; exit 2; }
read -r -a b_cmd <<<"$other"
read -r -a before_cmd <<<"$before"
a_cmd=("$@")

# Sets REPLY to the time in microseconds. Bash's own clock costs no process;
# date is the fallback for an older bash.
stamp() {
  if [ -n "${EPOCHREALTIME:-}" ]; then
    REPLY=${EPOCHREALTIME/[.,]/}
  else
    REPLY=$(($(date +%s%N) / 1000))
  fi
}

reset() { if [ ${#before_cmd[@]} -gt 0 ]; then "${before_cmd[@]}" >/dev/null 2>&1 || true; fi; }

sample() {  # prints nanoseconds per run
  local start end i total=0
  if [ ${#before_cmd[@]} -eq 0 ]; then
    stamp; start=$REPLY
    for ((i = 0; i < repeat; i++)); do "$@" >/dev/null 2>&1 || true; done
    stamp; end=$REPLY
    total=$((end - start))
  else
    for ((i = 0; i < repeat; i++)); do
      reset
      stamp; start=$REPLY
      "$@" >/dev/null 2>&1 || true
      stamp; end=$REPLY
      total=$((total + end - start))
    done
  fi
  echo $((total * 1000 / repeat))
}
memory=$(mktemp)
trap 'rm -f "$memory"' EXIT
peak_kb() {
  reset
  /usr/bin/time -f '%M' -o "$memory" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$memory"
}

for ((w = 0; w < warmups; w++)); do sample "${a_cmd[@]}" >/dev/null; sample "${b_cmd[@]}" >/dev/null; done
a_times=() b_times=() ratios=()
for ((s = 0; s < samples; s++)); do
  a=$(sample "${a_cmd[@]}"); b=$(sample "${b_cmd[@]}")
  a_times+=("$a"); b_times+=("$b")
  ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

a_med=$(median "${a_times[@]}"); b_med=$(median "${b_times[@]}"); r_med=$(median "${ratios[@]}")
a_mem=$(peak_kb "${a_cmd[@]}"); b_mem=$(peak_kb "${b_cmd[@]}")
awk -v a="$a_med" -v b="$b_med" -v r="$r_med" -v am="$a_mem" -v bm="$b_mem" -v n="$samples" 'BEGIN {
  printf "wall_ms_a=%.3f wall_ms_b=%.3f ratio=%.2f peak_kb_a=%d peak_kb_b=%d samples=%d\n",
         a / 1e6, b / 1e6, r, am, bm, n }'
