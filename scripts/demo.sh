#!/usr/bin/env bash
# The main job of vantle, for real, against the local service emulator:
# validate the sample OpenAPI document, generate a Go SDK from it and unpack
# it, list the apps of the emulated space. Nothing leaves 127.0.0.1; the
# emulator is a stand-in, never a real service.
#
# Builds what is needed, starts the emulator on free ports, writes a scratch
# host session (NIMBRA_HOME in a temporary directory) that points at it, runs
# the commands and stops the emulator on exit. The SDK stays in build/demo-sdk.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# jq builds the scenario and reads the emulator's state file.
bash scripts/install-deps.sh --tests jq

# The emulator is built only with the tests; of those, build just the programs.
jobs=$(nproc 2>/dev/null || echo 2)
echo "== Building (Release) =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target vantle vantle-emulator
vantle="$root/build/vantle"

# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
emulator_scratch demo

# A space "dev" with two apps whose routes serve the sample document and one
# worker that names no document.
space_guid="5d1f3a52-7c1e-4b7a-9d2e-8f6a4c3b2e10"
emulator_demo_scenario "$work/scenario.json" "$space_guid"

echo "== Starting the local service emulator =="
emulator_start "$root/build/vantle-emulator" "$work/emulator" "$work/scenario.json"
cat "$work/emulator/emulator.log"

# The host's session, as `nb login` and `nb target` would leave it; every
# service the plug-in talks to is the emulator, whose own CA it trusts.
emulator_session "$work/home" "$space_guid" dev
emulator_point_plugin

out="build/demo-sdk"
rm -rf "$out"
mkdir -p "$out"

run() {
  echo
  echo "\$ vantle $*"
  "$vantle" "$@"
}

run validate examples/petstore.yaml -f
run generate examples/petstore.yaml Petstore -f --go --unzip --output "$out"
run list

echo
echo "== The SDK landed in $out =="
(cd "$out" && find . -mindepth 1 | LC_ALL=C sort)
