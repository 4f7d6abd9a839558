#!/usr/bin/env bash
# Writes cmake/startup-functions.txt: the functions that the metadata query
# runs, the start every run of the program shares. The Release link places
# them side by side (cmake/startup-order.cmake), so that starting touches a
# few pages of code instead of pages spread over the whole program.
#
# Run it after changing what the program does at start, on a Release build:
#   scripts/startup-order.sh [BUILD_DIR]      (default build)
# A stale list costs only speed: a name that no longer exists matches nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -x "$build/vantle" ] || { echo "no $build/vantle: build it first (see README)" >&2; exit 2; }
bash scripts/install-deps.sh valgrind >&2

out=cmake/startup-functions.txt
trace=$(mktemp -d)
# A scratch home, so that the list does not depend on this machine's session:
# the first run finds it empty and writes the host's defaults, the second
# reads them, as every later start does. The third finds the configuration
# through HOME, as most users' starts do, rather than through NIMBRA_HOME.
home=$(mktemp -d)
trap 'rm -rf "$trace" "$home"' EXIT
for run in first later home; do
  if [ "$run" = home ]; then
    aim=(env -u NIMBRA_HOME HOME="$home")
  else
    aim=(env NIMBRA_HOME="$home")
  fi
  "${aim[@]}" valgrind --tool=callgrind --demangle=no \
    --callgrind-out-file="$trace/$run" "$build/vantle" SendMetadata >/dev/null 2>"$trace/log" ||
    { cat "$trace/log" >&2; exit 1; }
done

{
  echo "# Functions run by the metadata query, written by scripts/startup-order.sh."
  # callgrind names each function once, as "fn=(ID) NAME" (or cfn=); keep the
  # names a section can carry, not addresses or "(below main)".
  sed -nE 's/^c?fn=\([0-9]+\) ([A-Za-z_][A-Za-z0-9_.$]*)$/\1/p' "$trace"/first "$trace"/later "$trace"/home |
    LC_ALL=C sort -u
} >"$out"
echo "wrote $out ($(grep -vc '^#' "$out") functions)" >&2
