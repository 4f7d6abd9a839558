#!/usr/bin/env bash
# Builds everything (the program, the local service emulator
# and the tests) under AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs the whole test suite: unit tests and end-to-end runs of the program
# against the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=ON -DVANTLE_TESTS=ON >/dev/null
cmake --build build-test -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j"$jobs"
