#!/usr/bin/env bash
# Builds the Windows x64 program and the Windows test program with MinGW-w64
# and runs them under wine:
#   1. scripts/windows-deps.sh: the toolchain, wine and the static
#      dependencies, once per build tree;
#   2. vantle.exe, its release file dist/vantle-VERSION-windows-amd64.exe and
#      vantle_platform_test.exe (the tests that are not tied to POSIX, and
#      the Windows platform tests), cross-built in BUILD_DIR/vantle; the
#      tests run under wine;
#   3. scripts/windows-e2e.sh: the release file under wine beside the Linux
#      program, against the native emulator (both built in BUILD_DIR/native).
#
#   windows-tests.sh [BUILD_DIR]     (default: build-windows)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-windows}
start=$(date +%s)

# The native emulator and jq for the end-to-end checks; openssl for the
# unrelated CA.
bash scripts/install-deps.sh --tests jq
bash scripts/windows-deps.sh "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== Windows: building vantle.exe and its tests"
cmake -S . -B "$build/vantle" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-amd64.cmake" \
  -DVANTLE_WINDOWS_DEPS="$build/deps" -DVANTLE_PLATFORM_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build/vantle" -j"$jobs"
# The release file itself (stripped), which the end-to-end checks run.
cmake --build "$build/vantle" --target dist
version=$(sed -n 's/^project(vantle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
release=$root/dist/vantle-$version-windows-amd64.exe

# The program must stand alone: only the system's own DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$release" | sed -n 's/.*DLL Name: //p' |
  tr '[:upper:]' '[:lower:]' | sort)
echo "vantle.exe imports:" $dlls
foreign=$(printf '%s\n' "$dlls" | grep -vxE 'kernel32\.dll|msvcrt\.dll|advapi32\.dll|bcrypt\.dll|crypt32\.dll|ws2_32\.dll|user32\.dll|secur32\.dll|shell32\.dll|ucrtbase\.dll|api-ms-win-.*' || true)
if [ -n "$foreign" ]; then
  echo "windows-tests: vantle.exe needs DLLs that Windows does not have: $foreign" >&2
  exit 1
fi

echo "== Windows: tests under wine"
# Under a terminal of its own (script), so that wine gives the tests a
# console: the console tests and the Ctrl-C clean-up test need one.
WINEPREFIX=$build/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  script -qec "wine '$build/vantle/vantle_platform_test.exe' --gtest_brief=1" /dev/null |
  sed -E 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g'  # the console's cursor moves

echo "== Windows: end to end under wine, beside the Linux program"
cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=ON "${launcher[@]}" >/dev/null
cmake --build "$build/native" -j"$jobs" --target vantle vantle-emulator
bash scripts/windows-e2e.sh "$release" "$build/native/vantle" \
  "$build/native/vantle-emulator" "$build/wine"

echo "windows-tests: passed in $(($(date +%s) - start)) s"
