#!/usr/bin/env bash
# Runs vantle's benchmarks and prints one table: figure, our value, the
# comparison's value, the ratio (median of the per-pair ratios), peak memory
# and the goal. Each pair is measured in the same run, alternating the two
# commands (see pair.sh). Set PAIR to another timer with the same command
# line (`[-n N] [-r R] [-w W] [--before 'CMD'] --vs 'B' -- A`) to use it instead.
#
# Everything runs against the local service emulator, started here on
# 127.0.0.1 with a scratch host session; nothing else is contacted.
#
#   bench/run.sh [BUILD_DIR]     (default: build, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
pair=${PAIR:-"$root/bench/pair.sh"}

# curl and unzip are the comparisons, /usr/bin/time reads peak memory, jq
# writes the scenarios and reads the emulator's state.
bash scripts/install-deps.sh curl unzip time jq >&2

if [ ! -x "$build/vantle" ] || [ ! -f "$build/vantle-io.so" ] || [ ! -x "$build/vantle-emulator" ]; then
  echo "Building the Release program and the emulator in $build" >&2
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON >&2
  cmake --build "$build" -j2 --target vantle vantle_io vantle-emulator >&2
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ "$type" = Release ] || echo "warning: $build is a '$type' build, not Release" >&2
vantle="$build/vantle"

# Only the emulator is ever talked to; no proxy may reroute that.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# The emulator's CA comes in through SSL_CERT_FILE alone, for both sides.
unset SSL_CERT_DIR CURL_CA_BUNDLE
export NIMBRA_COLOR=false LANG=en_US.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/vantle-bench.XXXXXX")
# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
cleanup() {
  emulator_stop
  rm -rf "$work"  # the big archives and their unpacked copies go with it
}
trap cleanup EXIT
trap 'exit 130' INT TERM

space_guid="6f1c2a3b-4d5e-4f60-8a71-b2c3d4e5f601"
space=bench
doc_path=/openapi.yaml

# A space named $space with N started apps, all on the one page the plug-in
# reads; each app's route serves the sample document.
scenario() {  # scenario N FILLER_BYTES > file
  jq -n --rawfile doc examples/petstore.yaml --arg space "$space_guid" --arg name "$space" \
    --arg path "$doc_path" --argjson n "$1" --argjson filler "$2" '{
      spaces: [{name: $name, guid: $space, member: true, apps: [range(1; $n + 1) as $i | {
        name: "app-\($i)", guid: "00000000-0000-4000-8000-\($i | tostring | ("000000000000" + .)[-12:])",
        state: "STARTED", buildpack: "nodejs_buildpack", openapiSpec: $path,
        document: {content: $doc, contentType: "application/x-yaml"}}]}],
      appsPerPage: ([$n, 1] | max), sdkFillerBytes: $filler}'
}

scenario 1 0 >"$work/scenario.json"
emulator_start "$build/vantle-emulator" "$work/emulator" "$work/scenario.json"
emulator_session "$work/home" "$space_guid" "$space"
emulator_point_plugin
token=$(jq -r .tokens.uaaAccess "$EMULATOR_STATE")
user_guid=$(jq -r .user.guid "$EMULATOR_STATE")
api=$EMULATOR_HTTPS

# What every curl request carries, as a curl config block: the same trust,
# no proxy, a new connection per request (as the plug-in does), the bearer.
curl_common() {  # curl_common WITH_TOKEN
  printf 'cacert = "%s"\nnoproxy = "*"\nsilent\nshow-error\nfail\nheader = "Connection: close"\n' "$EMULATOR_CA"
  [ "$1" = token ] && printf 'header = "Authorization: bearer %s"\n' "$token"
  return 0
}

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

results="$work/results"
: >"$results"
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"; }
started=$SECONDS
progress() { echo "== [$((SECONDS - started)) s] $*" >&2; }

# 1. Start-up: the metadata query against the cheapest possible process.
progress "metadata query"
"$vantle" SendMetadata >/dev/null  # creates the configuration's tmp directory once
eval "$($pair -n 15 -r 20 --vs /bin/true -- "$vantle" SendMetadata)"
row "metadata query" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (/bin/true)" "$ratio" \
  "$peak_kb_a / $peak_kb_b KB" "<= 3"

# 2. Validation of a 1 MB document uploaded from a file, against curl
#    posting the same multipart request.
progress "validate a 1 MB document"
doc="$work/api.json"
bench/openapi-doc.sh 1048576 >"$doc"
{
  curl_common token
  printf 'url = "%s/vantle/api/validate/upload"\n' "$api"
  printf 'header = "Accept: application/json"\n'
  printf 'form = "file=@%s;type=application/octet-stream"\n' "$doc"
  printf 'output = "/dev/null"\nwrite-out = "%%{http_code}\\n"\n'
} >"$work/validate.curl"
check "vantle validate" "OpenAPI is valid" "$vantle" validate "$doc" -f
check "curl validate" "^200" curl -K "$work/validate.curl"
eval "$($pair -n 21 --vs "curl -K $work/validate.curl" -- "$vantle" validate "$doc" -f)"
row "validate -f, 1 MB document" "$(ms "$wall_ms_a")" "$(ms "$wall_ms_b") (curl)" "$ratio" \
  "$peak_kb_a / $peak_kb_b KB" "< 1.3"

# 3. Generation of an SDK whose archive is 50 MB, downloaded and unpacked,
#    against curl downloading the same archive plus unzip unpacking it.
#    Every run starts from an empty output directory.
out="$work/sdk"
cat >"$work/empty-output.sh" <<EOF
#!/bin/sh
rm -rf "$out" && mkdir -p "$out"
EOF
chmod +x "$work/empty-output.sh"
generate() {  # generate FILLER_BYTES SAMPLES: sets the pair's variables
  scenario 1 "$1" >"$work/scenario.json"
  emulator_post_scenario "$work/scenario.json"
  # The job the curl side downloads: submitted like the plug-in does; the
  # archive is built once, here, and served from the emulator's file.
  local job
  job=$(curl -sS --noproxy '*' --cacert "$EMULATOR_CA" -H "Authorization: bearer $token" \
    -H "x-codegen-origin: cli" -F "file=@examples/petstore.yaml;type=application/octet-stream" \
    "$api/vantle/api/generator/upload/go?name=Petstore")
  local url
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
  check "vantle generate" "^OK" "$vantle" generate examples/petstore.yaml Petstore -f --go --unzip --output "$out"
  "$work/empty-output.sh"
  archive_bytes=$(curl -K "$work/download.curl" -w '%{size_download}')
  "$work/empty-output.sh"
  check "curl and unzip" "" "$work/curl-unzip.sh"
  [ -f "$out/Petstore/go.mod" ] || { echo "curl and unzip left no SDK" >&2; exit 1; }
  # The checks above were the warm-up.
  eval "$($pair -n "$2" -w 0 --before "$work/empty-output.sh" --vs "$work/curl-unzip.sh" -- \
    "$vantle" generate examples/petstore.yaml Petstore -f --go --unzip --output "$out")"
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
  local n=$1
  scenario "$n" 0 >"$work/scenario.json"
  emulator_post_scenario "$work/scenario.json"
  local port=${api##*:} i
  {
    curl_common token
    printf 'url = "%s/v2/users/%s/spaces"\nheader = "Accept: application/json"\n' "$api" "$user_guid"
    printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\nnext\n'
    curl_common token
    printf 'url = "%s/v2/spaces/%s/apps"\nheader = "Accept: application/json"\n' "$api" "$space_guid"
    printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\n'
    for ((i = 1; i <= n; i++)); do
      local guid document encoded
      guid=$(printf '00000000-0000-4000-8000-%012d' "$i")
      document="https://127.0.0.1:$port/apps/app-$i$doc_path"
      encoded=$(jq -rn --arg u "$document" '$u | @uri')
      printf 'next\n'
      curl_common token
      printf 'url = "%s/v2/apps/%s/env"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\n' "$api" "$guid"
      printf 'next\n'
      curl_common none
      printf 'url = "%s"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\n' "$document"
      printf 'next\n'
      curl_common token
      printf 'url = "%s/vantle/api/validate?url=%s"\nrequest = "POST"\ndata = ""\n' "$api" "$encoded"
      printf 'header = "Content-Type: application/json"\noutput = "/dev/null"\n'
    done
  } >"$work/list.curl"
  local listed
  listed=$("$vantle" list "$space" 2>&1 | grep -c '✓' || true)
  # The legend carries one check mark; each valid app one more.
  [ "$listed" -eq $((n + 1)) ] || { echo "vantle list shows $((listed - 1)) of $n valid apps" >&2; exit 1; }
  check "curl list" "" curl -K "$work/list.curl"
  eval "$($pair -n "$2" -w 0 --vs "curl -K $work/list.curl" -- "$vantle" list "$space")"
  per_app=$(awk -v t="$wall_ms_a" -v n="$n" 'BEGIN { printf "%.2f", t / n }')
}
for n in 50 100 200; do
  progress "list a space of $n apps"
  list_pair "$n" $((n == 200 ? 5 : 3))
  goal=""
  [ "$n" -eq 200 ] && goal="< 1.3"
  row "list, $n apps" "$(ms "$wall_ms_a") ($per_app ms/app)" "$(ms "$wall_ms_b") (curl)" "$ratio" \
    "$peak_kb_a / $peak_kb_b KB" "$goal"
done

progress "done"
echo
{
  printf 'figure\tours\tcomparison\tratio\tpeak ours / comparison\tgoal\n'
  cat "$results"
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
