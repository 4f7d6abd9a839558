#!/usr/bin/env bash
# Times command A against command B, alternating A B A B so that drift of the
# machine's speed hits both alike. Each sample runs the command REPEAT times in
# a row (short commands need that to rise above the clock's resolution).
# Prints the median wall time per run of each, the median of the per-sample
# ratios A/B, and each command's peak resident memory.
#
#   pair.sh [-n SAMPLES] [-r REPEAT] --vs 'COMMAND B' -- COMMAND A...
set -euo pipefail

samples=10 repeat=1 other=""
while [ $# -gt 0 ]; do
  case "$1" in
    -n) samples=$2; shift 2 ;;
    -r) repeat=$2; shift 2 ;;
    --vs) other=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: pair.sh [-n N] [-r R] --vs 'CMD_B' -- CMD_A..." >&2; exit 2 ;;
  esac
done
[ -n "$other" ] && [ $# -gt 0 ] || { echo "pair.sh: need --vs and a command" >&2; exit 2; }
read -r -a b_cmd <<<"$other"
a_cmd=("$@")

sample() {  # prints nanoseconds per run
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < repeat; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / repeat))
}
peak_kb() {
  /usr/bin/time -f '%M' -o /tmp/pair.$$.mem "$@" >/dev/null 2>&1 || true
  cat /tmp/pair.$$.mem; rm -f /tmp/pair.$$.mem
}

sample "${a_cmd[@]}" >/dev/null; sample "${b_cmd[@]}" >/dev/null  # warm-up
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
