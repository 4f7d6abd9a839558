#!/usr/bin/env bash
# Peak memory of the plug-in when a peer or an input is far larger than it
# should be: a 27 MB YAML document checked for `validate -l`, a 66 MB page
# of Cloud Foundry apps for `list`, and a 500 MB reply of the validator for
# `validate -f`, eight amplified environments and sixteen verdicts that each
# hold one 30 MiB number for `list`. Prints, per case, the peak resident
# memory (/usr/bin/time), the exit code and the first line the program
# printed. Then the time and peak of `validate -l` on a 50 MB YAML OpenAPI
# document served from a URL without an extension, so that the YAML check
# decides what it is; and of a verdict and a host file of 130 000 members
# each, which must be read in linear time.
#
# Everything runs against the local service emulator, started here on
# 127.0.0.1 with a scratch host session; nothing else is contacted. The
# emulator comes from EMULATOR_BUILD_DIR (default: BUILD_DIR), so that an
# older build of the plug-in can be measured against today's emulator.
#
#   bench/peak-memory.sh [BUILD_DIR]      (default build, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
emulator_build=${EMULATOR_BUILD_DIR:-$build}
case "$emulator_build" in /*) ;; *) emulator_build="$root/$emulator_build" ;; esac
vantle="$build/vantle"

bash scripts/install-deps.sh --tests time jq curl python3 >&2
for f in "$vantle" "$emulator_build/vantle-emulator"; do
  [ -x "$f" ] || { echo "no $f: build it first (see README)" >&2; exit 2; }
done

# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
emulator_isolate
emulator_scratch peak

space_guid="6f1c2a3b-4d5e-4f60-8a71-b2c3d4e5f601"
space=bench

# The YAML document: a valid OpenAPI document of many small paths.
python3 - "$work/inventory.yaml" <<'EOF'
import sys
parts = ['openapi: 3.0.3\ninfo:\n  title: Inventory\n  version: "1.0"\npaths:\n']
size, n = len(parts[0]), 0
while size < 27_000_000:
    n += 1
    p = (f'  /items{n}/{{itemId}}:\n    get:\n      operationId: getItem{n}\n'
         '      parameters:\n        - name: itemId\n          in: path\n'
         '          required: true\n          schema: {type: string}\n'
         '      responses:\n        "200":\n          description: The item\n')
    parts.append(p)
    size += len(p)
open(sys.argv[1], 'w').write(''.join(parts))
EOF

# Sixteen started apps, whose routes serve the sample document (the cases
# of `list` that need others queue their own page of apps).
jq -n --arg space "$space_guid" --arg name "$space" --rawfile doc "$work/inventory.yaml" \
  --rawfile petstore examples/petstore.yaml '{
  spaces: [{name: $name, guid: $space, member: true, apps: [range(16) as $i | {
    name: "app-\($i)", state: "STARTED", openapiSpec: "/openapi.yaml",
    document: {content: $petstore, contentType: "application/x-yaml"}}]}],
  documents: {"/docs/inventory": {content: $doc, contentType: "text/plain"}}}' \
  >"$work/scenario.json"
emulator_start "$emulator_build/vantle-emulator" "$work/emulator" "$work/scenario.json"
emulator_session "$work/home" "$space_guid" "$space"
emulator_point_plugin

# A page of apps in the host API's own shape, 66 MB of it: the many small
# records a large space has.
python3 - "$work/apps-page.json" "$space_guid" <<'EOF'
import json, sys
path, space = sys.argv[1], sys.argv[2]
resources, size, n = [], 0, 0
while size < 66_000_000:
    n += 1
    guid = f'00000000-0000-4000-8000-{n:012d}'
    r = {'metadata': {'guid': guid, 'url': f'/v2/apps/{guid}'},
         'entity': {'name': f'app-{n}', 'space_guid': space, 'state': 'STOPPED',
                    'buildpack': 'nodejs_buildpack', 'detected_buildpack': '',
                    'environment_json': {'OPENAPI_SPEC': '/openapi.json'},
                    'memory': 256, 'instances': 1, 'disk_quota': 1024,
                    'package_state': 'STAGED', 'health_check_type': 'port',
                    'ports': [8080], 'routes_url': f'/v2/apps/{guid}/routes'}}
    text = json.dumps(r)
    resources.append(r)
    size += len(text) + 2
json.dump({'total_results': n, 'total_pages': 1, 'prev_url': None, 'next_url': None,
           'resources': resources}, open(path, 'w'))
EOF

measure() {  # measure LABEL COMMAND...
  local label=$1 status=0
  shift
  /usr/bin/time -f '%M' -o "$work/peak" timeout -s KILL 300 "$@" >"$work/out" 2>&1 || status=$?
  printf '%-34s %8s MiB  exit %-3s %s\n' "$label" \
    "$(tail -1 "$work/peak" | awk '{ printf "%.0f", $1 / 1024 }')" "$status" \
    "$(grep -v '^ *\.*$' "$work/out" | grep -v '^Validating\|^Getting' | head -1 | cut -c1-90)"
}

printf '%-34s %12s  %-8s %s\n' "case" "peak" "exit" "first line"

jq -n '{method: "POST", path: "/vantle/api/validate/*", times: 1,
        json: {status: "PASS", details: {errors: [], warnings: []}}}' >"$work/pass.json"
emulator_post queue "$work/pass.json"
measure "validate -l, 27 MB YAML" "$vantle" validate "$EMULATOR_HTTP/docs/inventory" -l

jq -n --rawfile page "$work/apps-page.json" '{method: "GET", path: "/v2/spaces/*/apps",
        times: 1, body: $page}' >"$work/page.json"
emulator_post queue "$work/page.json"
measure "list, 66 MB apps page" "$vantle" list

cp examples/petstore.yaml "$work/petstore.yaml"
jq -n '{method: "POST", path: "/vantle/api/validate/*", times: 1, paddedSize: 500000000,
        body: "{\"status\":\"FAIL\",\"details\":{\"errors\":[\"pad "}' >"$work/huge.json"
emulator_post queue "$work/huge.json"
measure "validate -f, 500 MB reply" "$vantle" validate "$work/petstore.yaml" -f

# Replies under every byte cap that cost far more once read: each of 8 apps
# answers its environment with 31.5 MiB of nested empty arrays, and `list`
# reads the eight at once; and a 500 MB document for `validate -l`.
python3 - "$work/eight-apps.json" "$work/amplified-env.json" "$space_guid" <<'PYEOF'
import json, sys
page, env, space = sys.argv[1], sys.argv[2], sys.argv[3]
resources = []
for n in range(8):
    guid = f'00000000-0000-4000-9000-{n:012d}'
    resources.append({'metadata': {'guid': guid, 'url': f'/v2/apps/{guid}'},
                      'entity': {'name': f'app-{n}', 'space_guid': space, 'state': 'STARTED'}})
body = json.dumps({'total_results': 8, 'total_pages': 1, 'resources': resources})
json.dump({'method': 'GET', 'path': '/v2/spaces/*/apps', 'times': 1, 'body': body},
          open(page, 'w'))
head = '{"environment_json":{"OPENAPI_SPEC":"/openapi.json","pad":[[[[]]]'
items = (31_500_000 - len(head)) // 7
body = head + ',[[[]]]' * items + ']}}'
json.dump({'method': 'GET', 'path': '/v2/apps/*/env', 'times': 8, 'body': body}, open(env, 'w'))
PYEOF
emulator_post queue "$work/eight-apps.json"
emulator_post queue "$work/amplified-env.json"
measure "list, 8 amplified environments" "$vantle" list

# The sixteen apps' verdicts each hold one number of 30 MiB: far more than
# one value of a real reply, and twelve of them are read at once.
python3 - "$work/huge-number.json" <<'PYEOF'
import json, sys
body = '{"status":"PASS","details":{"errors":[' + '7' * (30 << 20) + ']}}'
json.dump({'method': 'POST', 'path': '/vantle/api/validate', 'times': 16, 'body': body},
          open(sys.argv[1], 'w'))
PYEOF
emulator_post queue "$work/huge-number.json"
measure "list, 16 verdicts, a 30 MiB number" "$vantle" list

jq -n '{method: "GET", path: "/docs/huge", times: 1, paddedSize: 500000000,
        contentType: "text/plain", body: "openapi: 3.0.3\n"}' >"$work/huge-doc.json"
emulator_post queue "$work/huge-doc.json"
measure "validate -l, 500 MB document" "$vantle" validate "$EMULATOR_HTTP/docs/huge" -l

# A 50 MB OpenAPI document in YAML, as a large public API publishes one:
# paths with parameters and references, block descriptions, flow lists, an
# alias and shared schemas. Served at a path without an extension, it is
# classified by the YAML check, whose time is most of the command's.
python3 - "$work/large.yaml" <<'EOF'
import sys
head = ('openapi: 3.0.3\ninfo:\n  title: Large\n  version: "2.1"\n  description: |\n'
        '    Every resource of a large service.\n    Generated for the benchmark.\n'
        'components:\n  schemas:\n    Error:\n      type: object\n'
        '      properties: {code: {type: integer}, message: {type: string}}\n'
        '  parameters:\n    limit: &limit {name: limit, in: query, schema: {type: integer}}\n'
        'paths:\n')
parts, size, n = [head], len(head), 0
while size < 50_000_000:
    n += 1
    p = (f'  /v1/accounts/{{account}}/resources{n}/{{id}}:\n'
         f'    get:\n      operationId: getResource{n}\n      summary: "Resource {n}"\n'
         '      description: >-\n        Returns one resource of the account,\n'
         '        with its settings and its history.\n'
         '      tags: [resources, accounts]\n'
         '      parameters:\n'
         '        - {name: account, in: path, required: true, schema: {type: string}}\n'
         '        - name: id\n          in: path\n          required: true\n'
         "          schema:\n            type: string\n            pattern: '^[a-z0-9-]+$'\n"
         '        - *limit\n'
         '      responses:\n        "200":\n          description: The resource\n'
         '          content:\n            application/json:\n              schema:\n'
         f'                $ref: "#/components/schemas/Resource{n % 50}"\n'
         '        default:\n          description: An error\n          content:\n'
         '            application/json:\n'
         '              schema: {$ref: "#/components/schemas/Error"}\n')
    parts.append(p)
    size += len(p)
open(sys.argv[1], 'w').write(''.join(parts))
EOF
jq -n --rawfile doc "$work/large.yaml" '{method: "GET", path: "/docs/large", times: 1,
        body: $doc}' >"$work/large.json"
emulator_post queue "$work/large.json"
emulator_post queue "$work/pass.json"
status=0
/usr/bin/time -f '%e %M' -o "$work/timed" timeout -s KILL 300 \
  "$vantle" validate "$EMULATOR_HTTP/docs/large" -l >"$work/out" 2>&1 || status=$?
printf '\n%-34s %8s s  %8s MiB  exit %-3s %s\n' \
  "validate -l, $(($(stat -c %s "$work/large.yaml") / 1000000)) MB YAML" \
  "$(tail -1 "$work/timed" | awk '{ print $1 }')" \
  "$(tail -1 "$work/timed" | awk '{ printf "%.0f", $2 / 1024 }')" "$status" \
  "$(grep -v '^ *\.*$' "$work/out" | grep -v '^Validating\|^Getting' | head -1 | cut -c1-60)"

# Objects of 130 000 members, inside every bound: a verdict for `validate -f`,
# and a host file that `SendMetadata` reads at every start.
timed() {  # timed LABEL COMMAND...
  local label=$1 status=0
  shift
  /usr/bin/time -f '%e %M' -o "$work/timed" timeout -s KILL 600 "$@" >"$work/out" 2>&1 || status=$?
  printf '%-34s %8s s  %8s MiB  exit %-3s %s\n' "$label" \
    "$(tail -1 "$work/timed" | awk '{ print $1 }')" \
    "$(tail -1 "$work/timed" | awk '{ printf "%.0f", $2 / 1024 }')" "$status" \
    "$(grep -v '^ *\.*$' "$work/out" | grep -v '^Validating\|^Getting' | head -1 | cut -c1-60)"
}
python3 - "$work/wide-verdict.json" <<'PYEOF'
import json, sys
members = {f'member-{i}': i for i in range(130_000)}
body = json.dumps({'status': 'PASS', 'details': {'errors': [], 'warnings': []}, **members})
json.dump({'method': 'POST', 'path': '/vantle/api/validate/*', 'times': 1, 'body': body},
          open(sys.argv[1], 'w'))
PYEOF
emulator_post queue "$work/wide-verdict.json"
echo
timed "validate -f, verdict of 130 000 members" "$vantle" validate "$work/petstore.yaml" -f
cp "$NIMBRA_HOME/.nimbra/config.json" "$work/host.json"
jq '. + ([range(130000)] | map({key: "member-\(.)", value: .}) | from_entries)' \
  "$work/host.json" >"$NIMBRA_HOME/.nimbra/config.json"
timed "SendMetadata, host file of 130 000" "$vantle" SendMetadata
cp "$work/host.json" "$NIMBRA_HOME/.nimbra/config.json"
