#!/usr/bin/env bash
# Runs the end-to-end and install tests once more with the release program,
# natively and on every other platform this machine can run it on:
#   - x86_64 on the oldest C library we support, through Debian 11's loader
#     and libraries (glibc 2.31, libcurl 7.74; scripts/old-glibc.sh);
#   - arm64, cross-built, under qemu-user, against the same native emulator.
# It builds the release programs in build/ and build-arm64/ and expects the
# test build of scripts/test.sh in build-test/ (the tests themselves and the
# emulator run natively).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
bash scripts/install-deps.sh --arm64
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target vantle
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-arm64.cmake >/dev/null
cmake --build build-arm64 -j"$jobs" --target vantle
[ -x build-test/vantle_test ] || { echo "platform-tests.sh: run scripts/test.sh first" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
e2e_tests='*E2ETest*:InstallTest.*:*Drill*'

echo "== x86_64 release program"
VANTLE_E2E_PROGRAM=$PWD/build/vantle build-test/vantle_test --gtest_filter="$e2e_tests" --gtest_brief=1

echo "== x86_64 release program on glibc 2.31 and libcurl 7.74 (Debian 11)"
bash scripts/old-glibc.sh build/old-glibc
VANTLE_E2E_PROGRAM=$PWD/build/vantle VANTLE_E2E_LAUNCHER=$PWD/build/old-glibc/run \
  build-test/vantle_test --gtest_filter="$e2e_tests" --gtest_brief=1

echo "== arm64 release program under qemu-user"
VANTLE_E2E_PROGRAM=$PWD/build-arm64/vantle VANTLE_E2E_LAUNCHER=$(command -v qemu-aarch64-static) \
  build-test/vantle_test --gtest_filter="$e2e_tests" --gtest_brief=1
