#!/usr/bin/env bash
# Shows that the static Windows dependencies of scripts/windows-deps.sh work
# under wine: builds tools/windows-probe for Windows, checks that it needs
# only the system's DLLs, and runs it under wine against the local service
# emulator (built natively) on localhost:
#   - libfyaml's event parser, on a YAML text and on a broken one;
#   - plain HTTP;
#   - HTTPS trusting the emulator's CA file (CURLOPT_CAINFO), and refused when
#     the CA file is an unrelated one;
#   - GoogleTest and gmock (tools/windows-probe/gtest_probe.cpp).
# Two outcomes are printed for the record and not checked: HTTPS to
# 127.0.0.1 (Schannel in curl 7.88 matches DNS names only, so tests use
# localhost), and HTTPS with no CA file (wine accepts any certificate, so the
# Windows store cannot be shown to be checked here).
#
#   windows-probe.sh [BUILD_DIR]     (default: build-windows)
# VANTLE_EMULATOR names an emulator binary to use rather than building one in
# BUILD_DIR/native.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-windows}
# What the native emulator builds with, jq for its state file, openssl for the
# unrelated CA; then the Windows side.
"$root/scripts/install-deps.sh" --tests jq
"$root/scripts/windows-deps.sh" "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc)

cmake -S tools/windows-probe -B "$build/probe" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-amd64.cmake" \
  -DVANTLE_WINDOWS_DEPS="$build/deps" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/probe" >/dev/null
probe=$build/probe/windows-probe.exe

emulator=${VANTLE_EMULATOR:-}
if [ -z "$emulator" ]; then
  cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON >/dev/null
  cmake --build "$build/native" -j"$jobs" --target vantle-emulator >/dev/null
  emulator=$build/native/vantle-emulator
fi

failures=0
check() {
  local what=$1 expected=$2 got=$3
  if [ "$got" = "$expected" ]; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    echo "  expected: $expected"
    echo "  got:      $got"
    failures=$((failures + 1))
  fi
}

# The DLLs the probe imports: the system's only, none of the compiler's
# runtime (libstdc++, libgcc, winpthread) nor of the libraries.
dlls=$(x86_64-w64-mingw32-objdump -p "$probe" | sed -n 's/.*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort)
echo "imports:" $dlls
foreign=$(printf '%s\n' "$dlls" | grep -vxE 'kernel32\.dll|msvcrt\.dll|advapi32\.dll|bcrypt\.dll|crypt32\.dll|ws2_32\.dll|user32\.dll|secur32\.dll|winmm\.dll|ucrtbase\.dll|api-ms-win-.*' || true)
check "only system DLLs" "" "$foreign"

# shellcheck source=scripts/emulator-session.sh
source scripts/emulator-session.sh
emulator_isolate
emulator_scratch windows-probe  # sets $work
emulator_start "$emulator" "$work/emulator"

export WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A path on wine's Z: drive, which is the build machine's root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
run() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }

wine "$probe" version 2>/dev/null | tr -d '\r'

cat >"$work/doc.yaml" <<'YAML'
openapi: 3.0.0
info: {title: "Größe", version: '1'}
paths:
  /pets: &op
    - get
  /cats: *op
YAML
check "YAML events" "+STR +DOC +MAP =VAL :openapi =VAL :3.0.0 =VAL :info +MAP =VAL :title =VAL :Größe =VAL :version =VAL :1 -MAP =VAL :paths +MAP =VAL :/pets +SEQ =VAL :get -SEQ =VAL :/cats =ALI *op -MAP -MAP -DOC -STR" \
  "$(run yaml "$(winpath "$work/doc.yaml")" | tr '\n' ' ' | sed 's/ $//')"
printf 'paths: [1,\n' >"$work/broken.yaml"
check "broken YAML refused" "error" "$(run yaml "$(winpath "$work/broken.yaml")" || true)"

http_port=${EMULATOR_HTTP##*:}
https_port=${EMULATOR_HTTPS##*:}
info=/__emulator/info
# The control API's info names the CA file: its first bytes are known.
expected_body='ok 200 {"caFile":'
got=$(run get "http://localhost:$http_port$info")
check "HTTP from the emulator" "$expected_body" "${got:0:${#expected_body}}"
got=$(run get "https://localhost:$https_port$info" "$(winpath "$EMULATOR_CA")")
check "HTTPS with the emulator's CA" "$expected_body" "${got:0:${#expected_body}}"

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=unrelated \
  -keyout "$work/unrelated.key" -out "$work/unrelated.pem" 2>/dev/null
got=$(run get "https://localhost:$https_port$info" "$(winpath "$work/unrelated.pem")" || true)
echo "  ($got)"
check "HTTPS refused with an unrelated CA (curl code 60)" "failed 60" "${got:0:9}"

echo "for the record, HTTPS to 127.0.0.1 with the emulator's CA:"
echo "  $(run get "https://127.0.0.1:$https_port$info" "$(winpath "$EMULATOR_CA")" || true)"
echo "for the record, HTTPS to localhost with no CA file:"
echo "  $(run get "https://localhost:$https_port$info" || true)"

# GoogleTest and gmock under wine: the passing tests pass, and a failing one
# is reported with a failing exit status.
gtest=$build/probe/windows-gtest-probe.exe
status=0
summary=$(wine "$gtest" 2>/dev/null | tr -d '\r' | grep '^\[  PASSED  \]') || status=$?
check "GoogleTest passes its tests" "[  PASSED  ] 2 tests. 0" "$summary $status"
status=0
wine "$gtest" --gtest_also_run_disabled_tests --gtest_filter='*ReportsAFailure' >/dev/null 2>&1 || status=$?
check "GoogleTest reports a failure" "1" "$status"

if [ $failures -ne 0 ]; then
  echo "windows-probe: $failures check(s) failed"
  exit 1
fi
echo "windows-probe: all checks passed"
