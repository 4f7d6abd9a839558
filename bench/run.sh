#!/usr/bin/env bash
# Runs vantle's benchmarks and prints one table per profile: figure, our
# value, the comparison's value, the ratio (median of the per-pair ratios),
# peak memory and the goal. Each pair is measured in the same run,
# alternating the two commands (see pair.sh). Set PAIR to another timer with
# the same command line (`[-n N] [-r R] [-w W] [--before 'CMD'] --vs 'B' -- A`)
# to use it instead.
#
# Two profiles: "loopback", the emulator answering at once, and "latency",
# the emulator delaying every connection by a round trip of
# BENCH_LATENCY_MS (default 40) ms, as a distant service would.
#
# Everything runs against the local service emulator, started here on
# 127.0.0.1 (in the latency profile also on 127.0.0.2, the service's host)
# with a scratch host session; nothing else is contacted.
#
#   bench/run.sh [--profile loopback|latency|all] [BUILD_DIR]
#       (default: all profiles; BUILD_DIR build, a Release build)
#
# BENCH_LIST_SAMPLES overrides the samples of the latency profile's list
# figures (a slow client may take minutes per run there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
profile=all
while [ $# -gt 0 ]; do
  case "$1" in
    --profile) profile=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
case "$profile" in loopback|latency|all) ;; *) echo "unknown profile '$profile'" >&2; exit 2 ;; esac
latency_ms=${BENCH_LATENCY_MS:-40}
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
pair=${PAIR:-"$root/bench/pair.sh"}

# curl and unzip are the comparisons, /usr/bin/time reads peak memory, jq
# writes the scenarios and reads the emulator's state.
bash scripts/install-deps.sh --tests curl unzip time jq >&2

if [ ! -x "$build/vantle" ] || [ ! -x "$build/vantle-emulator" ]; then
  echo "Building the Release program and the emulator in $build" >&2
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON >&2
  cmake --build "$build" -j2 --target vantle vantle-emulator >&2
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ "$type" = Release ] || echo "warning: $build is a '$type' build, not Release" >&2
vantle="$build/vantle"

# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
# Only the emulator is ever talked to, and its CA is trusted through
# SSL_CERT_FILE alone, for both sides.
emulator_isolate
emulator_scratch bench  # the big archives and their unpacked copies go with it

space_guid="6f1c2a3b-4d5e-4f60-8a71-b2c3d4e5f601"
space=bench
doc_path=/openapi.yaml

# A space named $space with N started apps, all on the one page the plug-in
# reads; each app's route serves the sample document. With ROUTE_BASE
# (host:port) the routes are ROUTE_BASE/apps/app-I; without, the emulator's
# default, on its own HTTPS address.
scenario() {  # scenario N FILLER_BYTES [ROUTE_BASE] > file
  jq -n --rawfile doc examples/petstore.yaml --arg space "$space_guid" --arg name "$space" \
    --arg path "$doc_path" --argjson n "$1" --argjson filler "$2" --arg routes "${3:-}" '{
      spaces: [{name: $name, guid: $space, member: true, apps: [range(1; $n + 1) as $i | {
        name: "app-\($i)", guid: "00000000-0000-4000-8000-\($i | tostring | ("000000000000" + .)[-12:])",
        state: "STARTED", buildpack: "nodejs_buildpack", openapiSpec: $path,
        document: {content: $doc, contentType: "application/x-yaml"}}
        + (if $routes == "" then {} else {routes: ["\($routes)/apps/app-\($i)"]} end)]}],
      appsPerPage: ([$n, 1] | max), sdkFillerBytes: $filler}'
}

# (Re)starts the emulator with a round trip of LATENCY_MS (0: none), and a
# scratch host session logged in to it. ARGs go to the emulator: with
# --second-address the generator and validator service is reached on
# 127.0.0.2 ($service), the Cloud Foundry API on 127.0.0.1 ($api).
start_emulator() {  # start_emulator LATENCY_MS [ARG...]
  emulator_stop
  scenario 1 0 >"$work/scenario.json"
  emulator_start "$build/vantle-emulator" "$work/emulator-$1" "$work/scenario.json" "$@"
  emulator_session "$work/home" "$space_guid" "$space"
  emulator_point_plugin
  token=$(jq -r .tokens.uaaAccess "$EMULATOR_STATE")
  user_guid=$(jq -r .user.guid "$EMULATOR_STATE")
  api=$EMULATOR_HTTPS
  service=$EMULATOR_SERVICE
  port=${api##*:}
}

# What every curl request carries, as a curl config block: the same trust,
# no proxy, the bearer. In the loopback profile also a new connection per
# request, as the plug-in made when those figures were first taken; in the
# latency profile curl keeps its connections, as a careful script would.
close_connections=true
curl_common() {  # curl_common WITH_TOKEN
  printf 'cacert = "%s"\nnoproxy = "*"\nsilent\nshow-error\nfail\n' "$EMULATOR_CA"
  if $close_connections; then printf 'header = "Connection: close"\n'; fi
  [ "$1" = token ] && printf 'header = "Authorization: bearer %s"\n' "$token"
  return 0
}
# The first two requests of a listing, as a curl config: the user's spaces,
# then the page of apps.
curl_spaces_and_apps() {
  curl_common token
  printf 'url = "%s/v2/users/%s/spaces"\nheader = "Accept: application/json"\n' "$api" "$user_guid"
  printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\nnext\n'
  curl_common token
  printf 'url = "%s/v2/spaces/%s/apps"\nheader = "Accept: application/json"\n' "$api" "$space_guid"
  printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\n'
}
# One app's requests of a listing, as curl configs: its environment; then the
# probe of its document route and the validation of that document.
curl_app_env() {  # curl_app_env GUID
  curl_common token
  printf 'url = "%s/v2/apps/%s/env"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\n' "$api" "$1"
}
curl_app_document() {  # curl_app_document DOCUMENT_URL ENCODED_URL
  curl_common none
  printf 'url = "%s"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\n' "$1"
  printf 'next\n'
  curl_common token
  printf 'url = "%s/vantle/api/validate?url=%s"\nrequest = "POST"\ndata = ""\n' "$service" "$2"
  printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\n'
}
# The submission of the sample document for a Go SDK, as a curl config.
curl_submit() {
  curl_common token
  printf 'url = "%s/vantle/api/generator/upload/go?name=Petstore"\n' "$service"
  printf 'header = "x-codegen-origin: cli"\n'
  printf 'form = "file=@%s/examples/petstore.yaml;type=application/octet-stream"\n' "$root"
}
# curl running transfers side by side, opening its connections at once
# rather than first waiting to learn whether one could carry them all.
curl_parallel="curl --parallel --parallel-immediate --parallel-max 8"

check() {  # check WHAT EXPECTED COMMAND...: a figure counts only if the command really works
  local what=$1 expected=$2 out status=0
  shift 2
  out=$("$@" 2>&1) || status=$?
  if [ "$status" -ne 0 ] || ! grep -q -- "$expected" <<<"$out"; then
    echo "$what does not work (exit code $status); its output:" >&2
    echo "$out" >&2
    exit 1
  fi
}

mb() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }
ms() { printf '%s ms' "$1"; }

results=""
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"; }
started=$SECONDS
progress() { echo "== [$((SECONDS - started)) s] $*" >&2; }

doc="$work/api.json"
bench/openapi-doc.sh 1048576 >"$doc"
out="$work/sdk"
cat >"$work/empty-output.sh" <<EOF
#!/bin/sh
rm -rf "$out" && mkdir -p "$out"
EOF
chmod +x "$work/empty-output.sh"
generate_cmd=("$vantle" generate examples/petstore.yaml Petstore -f --go --unzip --output "$out")

# Validation of a 1 MB document uploaded from a file, against curl posting
# the same multipart request.
validate_pair() {  # validate_pair SAMPLES: sets the pair's variables
  {
    curl_common token
    printf 'url = "%s/vantle/api/validate/upload"\n' "$service"
    printf 'header = "Accept: application/json"\n'
    printf 'form = "file=@%s;type=application/octet-stream"\n' "$doc"
    printf 'output = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n'
  } >"$work/validate.curl"
  check "vantle validate" "OpenAPI is valid" "$vantle" validate "$doc" -f
  check "curl validate" "^200" curl -K "$work/validate.curl"
  eval "$($pair -n "$1" --vs "curl -K $work/validate.curl" -- "$vantle" validate "$doc" -f)"
}

# Loads a scenario whose SDK archives grow by FILLER_BYTES and checks that
# the plug-in generates and unpacks one.
generate_scenario() {  # generate_scenario FILLER_BYTES
  scenario 1 "$1" >"$work/scenario.json"
  emulator_post_scenario "$work/scenario.json"
  "$work/empty-output.sh"
  check "vantle generate" "^OK" "${generate_cmd[@]}"
}

check_list() {  # check_list N: the plug-in lists every app as valid
  local listed
  listed=$("$vantle" list "$space" 2>&1 | grep -c '✓' || true)
  # The legend carries one check mark; each valid app one more.
  [ "$listed" -eq $(($1 + 1)) ] || { echo "vantle list shows $((listed - 1)) of $1 valid apps" >&2; exit 1; }
}

loopback_profile() {
  close_connections=true
  results="$work/results-loopback"
  : >"$results"
  start_emulator 0

  # 1. Start-up: the metadata query against the cheapest possible process.
  progress "metadata query"
  "$vantle" SendMetadata >/dev/null  # creates the configuration's tmp directory once
  eval "$($pair -n 15 -r 20 --vs /bin/true -- "$vantle" SendMetadata)"
  row "metadata query" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (/bin/true)" "$ratio" \
    "$peak_kb_a / $peak_kb_b KB" "<= 3"

  # 2. Validation of a 1 MB document.
  progress "validate a 1 MB document"
  validate_pair 21
  row "validate -f, 1 MB document" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (curl)" "$ratio" \
    "$peak_kb_a / $peak_kb_b KB" "< 1.3"

  # 3. Generation of an SDK whose archive is 50 MB, downloaded and unpacked,
  #    against curl downloading the same archive plus unzip unpacking it.
  #    Every run starts from an empty output directory.
  generate() {  # generate FILLER_BYTES SAMPLES: sets the pair's variables
    generate_scenario "$1"
    # The job the curl side downloads: submitted like the plug-in does; the
    # archive is built once, here, and served from the emulator's file.
    local job url
    job=$(curl_submit | curl -K -)
    url=$(jq -r .job.url <<<"$job")
    {
      curl_common token
      printf 'url = "%s"\noutput = "%s/Petstore.zip"\n' "$url" "$out"
    } >"$work/download.curl"
    cat >"$work/curl-unzip.sh" <<EOF
#!/bin/sh
curl -K "$work/download.curl" && unzip -o -q "$out/Petstore.zip" -d "$out" && rm "$out/Petstore.zip"
EOF
    chmod +x "$work/curl-unzip.sh"
    "$work/empty-output.sh"
    archive_bytes=$(curl -K "$work/download.curl" -w '%{size_download}')
    "$work/empty-output.sh"
    check "curl and unzip" "" "$work/curl-unzip.sh"
    [ -f "$out/Petstore/go.mod" ] || { echo "curl and unzip left no SDK" >&2; exit 1; }
    # The checks above were the warm-up.
    eval "$($pair -n "$2" -w 0 --before "$work/empty-output.sh" --vs "$work/curl-unzip.sh" -- \
      "${generate_cmd[@]}")"
  }
  progress "generate a 50 MB SDK"
  generate $((50 * 1048576)) 5
  row "generate --unzip, $(mb "$archive_bytes") MB archive" "$(ms "$wall_ms_a")" \
    "$(ms "$wall_ms_b") (curl + unzip)" "$ratio" "$peak_kb_a / $peak_kb_b KB" "<= 1.0, < 32768 KB"
  progress "generate a 500 MB SDK"
  generate $((500 * 1048576)) 1
  row "generate --unzip, $(mb "$archive_bytes") MB archive" "$(ms "$wall_ms_a")" \
    "$(ms "$wall_ms_b") (curl + unzip)" "$ratio" "$peak_kb_a / $peak_kb_b KB" "< 32768 KB"
  rm -rf "$out"

  # 4. The list of a space's apps, against curl making the same requests in
  #    sequence: the user's spaces, the page of apps, then per app its
  #    environment, the probe of its document route and the validation.
  list_pair() {  # list_pair N SAMPLES
    local n=$1 i
    scenario "$n" 0 >"$work/scenario.json"
    emulator_post_scenario "$work/scenario.json"
    {
      curl_spaces_and_apps
      for ((i = 1; i <= n; i++)); do
        local guid document encoded
        guid=$(printf '00000000-0000-4000-8000-%012d' "$i")
        document="https://127.0.0.1:$port/apps/app-$i$doc_path"
        encoded=$(jq -rn --arg u "$document" '$u | @uri')
        printf 'next\n'
        curl_app_env "$guid"
        printf 'next\n'
        curl_app_document "$document" "$encoded"
      done
    } >"$work/list.curl"
    check_list "$n"
    check "curl list" "" curl -K "$work/list.curl"
    eval "$($pair -n "$2" -w 0 --vs "curl -K $work/list.curl" -- "$vantle" list "$space")"
    per_app=$(awk -v t="$wall_ms_a" -v n="$n" 'BEGIN { printf "%.2f", t / n }')
  }
  local n goal
  for n in 50 100 200; do
    progress "list a space of $n apps"
    list_pair "$n" $((n == 200 ? 5 : 3))
    goal=""
    [ "$n" -eq 200 ] && goal="< 1.3"
    row "list, $n apps" "$(ms "$wall_ms_a") ($per_app ms/app)" "$(ms "$wall_ms_b") (curl)" "$ratio" \
      "$peak_kb_a / $peak_kb_b KB" "$goal"
  done
}

latency_profile() {
  close_connections=false
  results="$work/results-latency"
  : >"$results"
  progress "latency profile: a $latency_ms ms round trip on every connection"
  # The service on a host of its own, as deployed: a client that limits its
  # connections per host then shares no limit between the service and the
  # Cloud Foundry API.
  start_emulator "$latency_ms" --second-address

  # 1. Validation of a 1 MB document: one request, on one connection.
  progress "latency: validate a 1 MB document"
  validate_pair 11
  row "validate -f, 1 MB document" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (curl)" "$ratio" \
    "$peak_kb_a / $peak_kb_b KB" "<= 1.1"

  # 2. Generation of a 50 MB SDK, against a script that makes the plug-in's
  #    requests with curl: the submission; the status poll and the download
  #    on one connection; then unzip. bash itself reads the job from the
  #    submission's reply.
  progress "latency: generate a 50 MB SDK"
  generate_scenario $((50 * 1048576))
  curl_submit >"$work/submit.curl"
  curl_common token >"$work/token.curl"
  cat >"$work/curl-chain.sh" <<EOF
#!/usr/bin/env bash
set -e
job=\$(curl -K "$work/submit.curl")
[[ \$job =~ \"id\":\"([^\"]+)\" ]] && id=\${BASH_REMATCH[1]}
[[ \$job =~ \"url\":\"([^\"]+)\" ]] && url=\${BASH_REMATCH[1]}
curl -K "$work/token.curl" --url "$service/vantle/api/generator/\$id/status" -o /dev/null \\
  --next -K "$work/token.curl" --url "\$url" -o "$out/Petstore.zip"
unzip -o -q "$out/Petstore.zip" -d "$out"
rm "$out/Petstore.zip"
EOF
  chmod +x "$work/curl-chain.sh"
  "$work/empty-output.sh"
  check "curl and unzip" "" "$work/curl-chain.sh"
  [ -f "$out/Petstore/go.mod" ] || { echo "curl and unzip left no SDK" >&2; exit 1; }
  eval "$($pair -n 5 -w 0 --before "$work/empty-output.sh" --vs "$work/curl-chain.sh" -- \
    "${generate_cmd[@]}")"
  row "generate --unzip, 50 MB filler" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (curl + unzip)" \
    "$ratio" "$peak_kb_a / $peak_kb_b KB" "<= 1.0"
  rm -rf "$out"

  # 3. The list of a space's apps. The apps' routes are on another host name
  #    (localhost) than the API (127.0.0.1) and the service (127.0.0.2):
  #    apps never live on the API's host. The script does what a careful
  #    one can: the user's spaces and the page of apps in sequence on one
  #    connection, as the tool must too; then every app's environment; then
  #    every probe of a document route together with every validation, as
  #    both need only the environment; eight transfers at a time.
  list_phases_pair() {  # list_phases_pair N SAMPLES
    local n=$1 i guid document encoded
    scenario "$n" 0 "localhost:$port" >"$work/scenario.json"
    emulator_post_scenario "$work/scenario.json"
    {
      curl_spaces_and_apps
    } >"$work/list-1.curl"
    : >"$work/list-2.curl"
    : >"$work/list-3.curl"
    for ((i = 1; i <= n; i++)); do
      guid=$(printf '00000000-0000-4000-8000-%012d' "$i")
      document="https://localhost:$port/apps/app-$i$doc_path"
      encoded=$(jq -rn --arg u "$document" '$u | @uri')
      {
        [ "$i" -eq 1 ] || printf 'next\n'
        curl_app_env "$guid"
      } >>"$work/list-2.curl"
      {
        [ "$i" -eq 1 ] || printf 'next\n'
        curl_app_document "$document" "$encoded"
      } >>"$work/list-3.curl"
    done
    cat >"$work/list-phases.sh" <<EOF
#!/bin/sh
curl -K "$work/list-1.curl" && $curl_parallel -K "$work/list-2.curl" && $curl_parallel -K "$work/list-3.curl"
EOF
    chmod +x "$work/list-phases.sh"
    check_list "$n"
    check "curl list" "" "$work/list-phases.sh"
    eval "$($pair -n "$2" -w 0 --vs "$work/list-phases.sh" -- "$vantle" list "$space")"
    per_app=$(awk -v t="$wall_ms_a" -v n="$n" 'BEGIN { printf "%.2f", t / n }')
  }
  local n goal
  for n in 50 200; do
    progress "latency: list a space of $n apps"
    list_phases_pair "$n" "${BENCH_LIST_SAMPLES:-3}"
    goal=""
    [ "$n" -eq 200 ] && goal="<= 1.0, < 5000 ms"
    row "list, $n apps" "$(ms "$wall_ms_a") ($per_app ms/app)" "$(ms "$wall_ms_b") (curl phases)" \
      "$ratio" "$peak_kb_a / $peak_kb_b KB" "$goal"
  done
}

table() {  # table TITLE RESULTS_FILE
  echo
  echo "$1"
  {
    printf 'figure\tours\tcomparison\tratio\tpeak ours / comparison\tgoal\n'
    cat "$2"
  } | awk -F '\t' '
    { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    NF > columns { columns = NF }
    END {
      for (r = 1; r <= NR; r++) {
        line = ""
        for (i = 1; i <= columns; i++) line = line sprintf("%-" width[i] + 2 "s", cell[r, i])
        sub(/ +$/, "", line)
        print line
      }
    }'
}

case "$profile" in loopback|all) loopback_profile ;; esac
case "$profile" in latency|all) latency_profile ;; esac
progress "done"
case "$profile" in loopback|all) table "Loopback" "$work/results-loopback" ;; esac
case "$profile" in latency|all) table "Latency: $latency_ms ms round trip" "$work/results-latency" ;; esac
