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
bash scripts/install-deps.sh jq

# The emulator is built only with the tests; of those, build just the programs.
jobs=$(nproc 2>/dev/null || echo 2)
echo "== Building (Release) =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target vantle vantle_io vantle-emulator
vantle="$root/build/vantle"

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-demo.XXXXXX")
emulator_pid=""
cleanup() {
  if [ -n "$emulator_pid" ]; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A space "dev" with two apps whose routes serve the sample document and one
# worker that names no document.
space_guid="5d1f3a52-7c1e-4b7a-9d2e-8f6a4c3b2e10"
jq -n --rawfile doc examples/petstore.yaml --arg space "$space_guid" '{
  spaces: [{
    name: "dev", guid: $space, member: true,
    apps: [
      {name: "petstore", state: "STARTED", buildpack: "nodejs_buildpack",
       openapiSpec: "/openapi.yaml",
       document: {content: $doc, contentType: "application/x-yaml"}},
      {name: "petstore-beta", state: "STARTED", buildpack: "go_buildpack",
       openapiSpec: "/openapi.yaml",
       document: {content: $doc, contentType: "application/x-yaml"}},
      {name: "billing-worker", state: "STOPPED", detectedBuildpack: "java_buildpack"}
    ]
  }]
}' >"$work/scenario.json"

echo "== Starting the local service emulator =="
"$root/build/vantle-emulator" --state-dir "$work/emulator" --scenario "$work/scenario.json" \
  >"$work/emulator.log" 2>&1 &
emulator_pid=$!
state="$work/emulator/state.json"
for _ in $(seq 1 100); do
  [ -s "$state" ] && jq -e '.https != null' "$state" >/dev/null 2>&1 && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$state" ] || { echo "the emulator did not start" >&2; cat "$work/emulator.log" >&2; exit 1; }
cat "$work/emulator.log"

https_url=$(jq -r .https "$state")
ca_file=$(jq -r .caFile "$state")
uaa_access=$(jq -r .tokens.uaaAccess "$state")
uaa_refresh=$(jq -r .tokens.uaaRefresh "$state")
iam_access=$(jq -r .tokens.iamAccess "$state")
iam_refresh=$(jq -r .tokens.iamRefresh "$state")

# The host's session, as `nb login` and `nb target` would leave it.
export NIMBRA_HOME="$work/home"
mkdir -p "$NIMBRA_HOME/.nimbra/.cf"
jq -n --arg iam "Bearer $iam_access" --arg refresh "$iam_refresh" \
  '{Region: "", IAMToken: $iam, IAMRefreshToken: $refresh, Locale: ""}' \
  >"$NIMBRA_HOME/.nimbra/config.json"
jq -n --arg api "$https_url" --arg access "bearer $uaa_access" --arg refresh "$uaa_refresh" \
  --arg space "$space_guid" '{
    ConfigVersion: 3, Target: $api, APIVersion: "2.75.0",
    AuthorizationEndpoint: $api, UaaEndpoint: $api,
    AccessToken: $access, RefreshToken: $refresh,
    UAAOAuthClient: "cf", UAAOAuthClientSecret: "",
    OrganizationFields: {GUID: "9b2e4f6a-1c3d-4e5f-8a7b-6c5d4e3f2a1b", Name: "demo-org",
                         QuotaDefinition: {name: ""}},
    SpaceFields: {GUID: $space, Name: "dev", AllowSSH: false},
    SSLDisabled: false
  }' >"$NIMBRA_HOME/.nimbra/.cf/config.json"

# Every service the plug-in talks to is the emulator; trust its own CA.
export VANTLE_SERVICE_PRODUCTION_URL="$https_url"
export VANTLE_SERVICE_STAGING_URL="$https_url"
export VANTLE_SERVICE_DEV_STAGING_URL="$https_url"
export VANTLE_CF_GATEWAY_PRODUCTION_URL="$https_url"
export VANTLE_CF_GATEWAY_STAGING_URL="$https_url"
export SSL_CERT_FILE="$ca_file"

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
