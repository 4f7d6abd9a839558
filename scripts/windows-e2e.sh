#!/usr/bin/env bash
# End-to-end checks of the Windows program under wine, against the local
# service emulator running natively on localhost, side by side with the Linux
# program: the same commands against the same emulator must print the same
# bytes and leave the same files.
#
#   windows-e2e.sh VANTLE_EXE LINUX_VANTLE EMULATOR WINEPREFIX
#
# The .exe is copied alone into a folder of its own in the wine prefix and
# run from there. Checks:
#   - the metadata query, byte for byte the Linux program's;
#   - validate -f, generate -f --unzip and list: output and unpacked files the
#     Linux program's;
#   - the home: HOMEDRIVE followed by HOMEPATH, else USERPROFILE, and HOME
#     never read; the session folder (.nimbra\.cf) hidden after a load, read
#     back with attrib;
#   - backslash paths find the same document and write the same SDK;
#   - HTTPS trust: the emulator's CA through SSL_CERT_FILE; another CA is
#     refused.
# Schannel in curl 7.88 matches DNS names only, so the emulator is reached
# as localhost. With no CA file wine accepts any certificate, so that the
# Windows certificate store is consulted cannot be shown here.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
exe=$(realpath "$1")
linux=$(realpath "$2")
emulator=$(realpath "$3")
export WINEPREFIX=$(realpath "$4") WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
emulator_isolate
emulator_scratch windows-e2e  # sets $work

failures=0
check() {
  local what=$1 expected=$2 got=$3
  if [ "$got" = "$expected" ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | head -20 | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

# A path on wine's Z: drive, which is the build machine's root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The program alone in a fresh folder of the prefix.
folder=$WINEPREFIX/drive_c/vantle-e2e
rm -rf "$folder"
mkdir -p "$folder"
cp "$exe" "$folder/vantle.exe"
win() { wine 'C:\vantle-e2e\vantle.exe' "$@"; }

# The same space as the demo's: two apps whose routes serve a document, one
# worker without one.
space_guid="5d1f3a52-7c1e-4b7a-9d2e-8f6a4c3b2e10"
emulator_demo_scenario "$work/scenario.json" "$space_guid"
emulator_start "$emulator" "$work/emulator" "$work/scenario.json"
# Schannel matches the certificate on DNS names only.
EMULATOR_HTTPS=${EMULATOR_HTTPS/127.0.0.1/localhost}
EMULATOR_SERVICE=${EMULATOR_SERVICE/127.0.0.1/localhost}
emulator_session "$work/home" "$space_guid" dev
emulator_point_plugin
linux_ca=$SSL_CERT_FILE

# Output as a text to compare: wine's console gives CR LF.
text() { tr -d '\r'; }

# --- The metadata query ------------------------------------------------------
"$linux" SendMetadata >"$work/metadata.linux"
SSL_CERT_FILE=$(winpath "$linux_ca") win SendMetadata >"$work/metadata.windows" 2>/dev/null
check "SendMetadata: the same bytes as on Linux" "$(sha256sum <"$work/metadata.linux")" \
  "$(sha256sum <"$work/metadata.windows")"

# --- The main job --------------------------------------------------------------
# Each program works in a folder of its own holding the same document, so
# that relative names in the output are the same.
for side in linux windows; do
  mkdir -p "$work/$side/sub dir" "$work/$side/sdk" "$work/$side/back/go"
  cp examples/petstore.yaml "$work/$side/sub dir/pet store.yaml"
done
export SSL_CERT_FILE=$(winpath "$linux_ca")

run_both() {  # NAME ARGS...: the output and exit status of each program
  local name=$1 status
  shift
  status=0
  (cd "$work/linux" && SSL_CERT_FILE=$linux_ca "$linux" "$@") >"$work/$name.linux" 2>&1 || status=$?
  echo "status $status" >>"$work/$name.linux"
  status=0
  (cd "$work/windows" && win "$@") >"$work/$name.raw" 2>&1 || status=$?
  text <"$work/$name.raw" >"$work/$name.windows"
  echo "status $status" >>"$work/$name.windows"
  check "$name: the Linux output and status" "$(cat "$work/$name.linux")" "$(cat "$work/$name.windows")"
}
summary() {  # DIR: each file with its checksum, in order
  [ -d "$1" ] || return 0
  (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

run_both validate validate "sub dir/pet store.yaml" -f
run_both generate generate "sub dir/pet store.yaml" Petstore -f --go --unzip --output sdk
check "generate --unzip: the same files" "$(summary "$work/linux/sdk")" "$(summary "$work/windows/sdk")"
check "generate --unzip: files unpacked" "yes" "$([ -n "$(summary "$work/linux/sdk")" ] && echo yes)"
run_both list list

# --- Backslash paths -------------------------------------------------------------
cd "$work/windows"
# The progress line names the document as it was given, cut after 40 bytes.
validated_as() {  # PATH: the Linux output of validate, for the document named so
  local wanted shown=$1
  [ ${#shown} -le 40 ] || shown="${shown:0:40}..."
  wanted=$(sed '$d' "$work/validate.linux")
  printf '%s' "${wanted//sub dir\/pet store.yaml/$shown}"
}
given='sub dir\pet store.yaml'
check "validate -f with a backslash path" "$(validated_as "$given")" \
  "$(win validate "$given" -f 2>&1 | text)"
given=$(winpath "$work/windows/sub dir/pet store.yaml")
check "validate -f with an absolute Windows path" "$(validated_as "$given")" \
  "$(win validate "$given" -f 2>&1 | text)"
win generate 'sub dir\pet store.yaml' Petstore -f --go --unzip --output 'back\go' >/dev/null 2>&1 || true
check "generate --output with a backslash path: the same files" "$(summary "$work/linux/sdk")" \
  "$(summary "$work/windows/back/go")"

# --- Trust -------------------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=unrelated \
  -keyout "$work/unrelated.key" -out "$work/unrelated.pem" 2>/dev/null
SSL_CERT_FILE=$(winpath "$work/unrelated.pem") win validate "sub dir/pet store.yaml" -f 2>&1 |
  text >"$work/untrusted" || true
check "another CA is refused (Schannel's chain check fails)" "refused" \
  "$(grep -q 'trust error' "$work/untrusted" && ! grep -q 'OpenAPI is valid' "$work/untrusted" && echo refused)"

# --- Home and the hidden session folder ------------------------------------------
# NIMBRA_HOME unset: the home variables decide. Each run answers the
# metadata query, which leaves .nimbra\tmp in the home it found. Wine puts
# its own HOMEDRIVE, HOMEPATH and USERPROFILE in every process's
# environment, so they are set by cmd, for the program it starts ("set X="
# removes X there).
home_run() {  # HOMEDRIVE HOMEPATH USERPROFILE
  env -u NIMBRA_HOME HOME="$work/unix-home" wine cmd /c \
    "set HOMEDRIVE=$1&&set HOMEPATH=$2&&set USERPROFILE=$3&&C:\vantle-e2e\vantle.exe SendMetadata" \
    >/dev/null 2>&1
}
exists() { [ -d "$1" ] && echo yes || echo no; }
mkdir -p "$work/drive-home" "$work/profile" "$work/unix-home"
home_run Z: "$(winpath "$work/drive-home" | cut -c3-)" "$(winpath "$work/profile")"
check "HOMEDRIVE and HOMEPATH give the home" "yes no" \
  "$(exists "$work/drive-home/.nimbra/tmp") $(exists "$work/profile/.nimbra")"
home_run "" "" "$(winpath "$work/profile")"
check "USERPROFILE gives the home when the other two are empty" "yes" \
  "$(exists "$work/profile/.nimbra/tmp")"
check "HOME is never read" "no" "$(exists "$work/unix-home/.nimbra")"

# The session folder gets the hidden attribute at each load of the session:
# clear it, run a command that loads it, read it back.
cf_dir=$(winpath "$work/home/.nimbra/.cf")
wine attrib -h "$cf_dir" >/dev/null 2>&1 || true
before=$(wine attrib "$cf_dir" 2>/dev/null | text | cut -c1-12)
win list >/dev/null 2>&1 || true
after=$(wine attrib "$cf_dir" 2>/dev/null | text | cut -c1-12)
check "the session folder is hidden after a load" "not hidden, then hidden" \
  "$([[ $before == *H* ]] && echo hidden || echo not hidden), then $([[ $after == *H* ]] && echo hidden || echo not hidden)"

if [ $failures -ne 0 ]; then
  echo "windows-e2e: $failures check(s) failed"
  exit 1
fi
echo "windows-e2e: all checks passed"
