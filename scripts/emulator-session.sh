# Shared by the demo and the benchmarks: runs the local service emulator as a
# process and writes a scratch host session that points at it. Source this
# file from bash; it needs jq. Nothing here talks to anything but the
# emulator, on 127.0.0.1 (and 127.0.0.2 when asked for).
#
#   emulator_isolate
#       clears the proxy and CA settings, so that only the emulator is talked
#       to and its CA comes in through SSL_CERT_FILE alone; exports plain,
#       English output (NIMBRA_COLOR=false, LANG=en_US.UTF-8)
#   emulator_scratch NAME
#       makes the scratch directory $work (vantle-NAME.XXXXXX), removed on
#       exit together with the emulator
#   emulator_start EMULATOR_BINARY STATE_DIR [SCENARIO_FILE] [LATENCY_MS] [ARG...]
#       starts the emulator on free ports (with LATENCY_MS, a round trip
#       added to every connection; ARGs go to the emulator as they are, e.g.
#       --second-address) and waits until it serves; sets EMULATOR_PID,
#       EMULATOR_HTTP, EMULATOR_HTTPS, EMULATOR_CA and EMULATOR_SERVICE (the
#       service's base URL: the second address's HTTPS one if the emulator
#       answers there, for a service on another host than the Cloud Foundry
#       API, as deployed; else EMULATOR_HTTPS)
#   emulator_stop
#       stops it (call it from an EXIT trap)
#   emulator_demo_scenario FILE SPACE_GUID
#       writes the demo's scenario: a space "dev" with two apps whose routes
#       serve examples/petstore.yaml and one worker that names no document
#   emulator_post ENDPOINT JSON_FILE
#       posts the file to the control API (scenario, queue, ...)
#   emulator_post_scenario SCENARIO_FILE
#       replaces the scenario through the control API
#   emulator_session HOME_DIR SPACE_GUID SPACE_NAME
#       writes the host's two files, as `nb login` and `nb target` leave them,
#       with the emulator's current tokens; exports NIMBRA_HOME
#   emulator_point_plugin
#       exports the settings that aim every service of the plug-in at the
#       emulator (the generator and validator at EMULATOR_SERVICE), and
#       SSL_CERT_FILE so that its CA is trusted

EMULATOR_PID=""

emulator_isolate() {
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  unset SSL_CERT_DIR CURL_CA_BUNDLE
  export NIMBRA_COLOR=false LANG=en_US.UTF-8
}

emulator_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-$1.XXXXXX")
  trap 'emulator_stop; rm -rf "$work"' EXIT
  trap 'exit 130' INT TERM
}

emulator_start() {
  local binary=$1 state_dir=$2 scenario=${3:-} latency=${4:-0}
  shift $(($# < 4 ? $# : 4))
  local args=(--state-dir "$state_dir")
  [ -n "$scenario" ] && args+=(--scenario "$scenario")
  [ "$latency" != 0 ] && args+=(--latency-ms "$latency")
  args+=("$@")
  mkdir -p "$state_dir"
  "$binary" "${args[@]}" >"$state_dir/emulator.log" 2>&1 &
  EMULATOR_PID=$!
  local state="$state_dir/state.json"
  for _ in $(seq 1 200); do
    [ -s "$state" ] && jq -e '.https != null' "$state" >/dev/null 2>&1 && break
    if ! kill -0 "$EMULATOR_PID" 2>/dev/null; then
      cat "$state_dir/emulator.log" >&2
      EMULATOR_PID=""
      return 1
    fi
    sleep 0.1
  done
  if ! [ -s "$state" ]; then
    echo "the emulator did not start" >&2
    cat "$state_dir/emulator.log" >&2
    return 1
  fi
  EMULATOR_STATE=$state
  EMULATOR_HTTP=$(jq -r .http "$state")
  EMULATOR_HTTPS=$(jq -r .https "$state")
  EMULATOR_CA=$(jq -r .caFile "$state")
  EMULATOR_SERVICE=$(jq -r '.secondHttps // .https' "$state")
}

emulator_stop() {
  if [ -n "$EMULATOR_PID" ]; then
    kill "$EMULATOR_PID" 2>/dev/null || true
    wait "$EMULATOR_PID" 2>/dev/null || true
    EMULATOR_PID=""
  fi
}

emulator_demo_scenario() {
  jq -n --rawfile doc examples/petstore.yaml --arg space "$2" '{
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
  }' >"$1"
}

emulator_post() {
  local reply
  reply=$(curl -sS --noproxy '*' -o /dev/null -w '%{http_code}' -X POST \
    -H 'Content-Type: application/json' --data-binary "@$2" "$EMULATOR_HTTP/__emulator/$1")
  [ "$reply" = 200 ] || { echo "the emulator refused the $1 $2 ($reply)" >&2; return 1; }
}

emulator_post_scenario() { emulator_post scenario "$1"; }

emulator_session() {
  local home=$1 space_guid=$2 space_name=$3
  local uaa_access uaa_refresh iam_access iam_refresh
  uaa_access=$(jq -r .tokens.uaaAccess "$EMULATOR_STATE")
  uaa_refresh=$(jq -r .tokens.uaaRefresh "$EMULATOR_STATE")
  iam_access=$(jq -r .tokens.iamAccess "$EMULATOR_STATE")
  iam_refresh=$(jq -r .tokens.iamRefresh "$EMULATOR_STATE")
  mkdir -p "$home/.nimbra/.cf"
  jq -n --arg iam "Bearer $iam_access" --arg refresh "$iam_refresh" \
    '{Region: "", IAMToken: $iam, IAMRefreshToken: $refresh, Locale: ""}' \
    >"$home/.nimbra/config.json"
  jq -n --arg api "$EMULATOR_HTTPS" --arg access "bearer $uaa_access" --arg refresh "$uaa_refresh" \
    --arg space "$space_guid" --arg space_name "$space_name" '{
      ConfigVersion: 3, Target: $api, APIVersion: "2.75.0",
      AuthorizationEndpoint: $api, UaaEndpoint: $api,
      AccessToken: $access, RefreshToken: $refresh,
      UAAOAuthClient: "cf", UAAOAuthClientSecret: "",
      OrganizationFields: {GUID: "9b2e4f6a-1c3d-4e5f-8a7b-6c5d4e3f2a1b", Name: "demo-org",
                           QuotaDefinition: {name: ""}},
      SpaceFields: {GUID: $space, Name: $space_name, AllowSSH: false},
      SSLDisabled: false
    }' >"$home/.nimbra/.cf/config.json"
  export NIMBRA_HOME=$home
}

emulator_point_plugin() {
  export VANTLE_SERVICE_PRODUCTION_URL="$EMULATOR_SERVICE"
  export VANTLE_SERVICE_STAGING_URL="$EMULATOR_SERVICE"
  export VANTLE_SERVICE_DEV_STAGING_URL="$EMULATOR_SERVICE"
  export VANTLE_CF_GATEWAY_PRODUCTION_URL="$EMULATOR_HTTPS"
  export VANTLE_CF_GATEWAY_STAGING_URL="$EMULATOR_HTTPS"
  export SSL_CERT_FILE="$EMULATOR_CA"
}
