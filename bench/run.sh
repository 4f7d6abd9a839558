#!/usr/bin/env bash
# Runs vantle's benchmarks and prints one table: figure, our value, the
# comparison's value, the ratio. Each pair is measured in the same run,
# alternating the two commands (see pair.sh). Set PAIR to another timer with
# the same command line (`--vs 'B' -- A`) to use it instead.
#
#   bench/run.sh [BUILD_DIR]     (default: build, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pair=${PAIR:-bench/pair.sh}
[ -x "$build/vantle" ] || { echo "no $build/vantle: build it first (see README.md)" >&2; exit 2; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export NIMBRA_HOME=$scratch NIMBRA_COLOR=false LANG=en_US.UTF-8

printf '%-34s %-22s %-22s %s\n' figure ours comparison ratio
row() { printf '%-34s %-22s %-22s %s\n' "$@"; }

# Start-up: the metadata query against the cheapest possible process.
"$build/vantle" SendMetadata >/dev/null  # creates the scratch configuration once
out=$($pair -n 15 -r 20 --vs /bin/true -- "$build/vantle" SendMetadata)
eval "$out"
row "metadata query (ms, peak KB)" "$wall_ms_a ms, $peak_kb_a KB" "$wall_ms_b ms, $peak_kb_b KB" "$ratio"
