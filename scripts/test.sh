#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the release build that
# ships, then the test build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTLE_TESTS=OFF >/dev/null
cmake --build build -j"$jobs"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=ON >/dev/null
cmake --build build-test -j"$jobs"

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j"$jobs"
