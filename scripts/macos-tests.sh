#!/usr/bin/env bash
# Builds the macOS programs (arm64, x86_64) and checks them as far as a
# machine without a Mac can, then runs the unit tests on the C++ library the
# macOS programs ship with:
#   1. scripts/macos-deps.sh: Zig (pinned) and the static libraries;
#   2. vantle for aarch64-macos.11.0 and x86_64-macos.11.0 with -Werror,
#      their release files dist/vantle-VERSION-macos-{arm64,amd64}, each
#      checked by scripts/check-macos.sh; vantle_platform_test built for
#      arm64 (it runs on a Mac only) and the extraction's name folding shown
#      to be called there and not on Linux;
#   3. vantle_platform_test (the portable unit tests and the POSIX platform
#      tests) with the same Zig and libc++ for x86_64-linux-musl, run here:
#      the strtod form of ParseDouble and libc++ behind every other test.
#
#   macos-tests.sh [BUILD_DIR]       (default: build-macos)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-macos}
start=$(date +%s)
bin=$(bash scripts/macos-deps.sh "$build" | tail -n 1)
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The wrappers differ only in the target they name: ccache must read them.
  export CCACHE_COMPILERCHECK=content
fi
version=$(sed -n 's/^project(vantle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

configure() {
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-zig.cmake" -DVANTLE_ZIG_TARGET="$target" \
    -DVANTLE_ZIG_BIN="$bin" -DVANTLE_MACOS_DEPS="$build/deps" \
    -DCMAKE_C_FLAGS=-Werror -DCMAKE_CXX_FLAGS=-Werror "${launcher[@]}" "$@" >/dev/null
}

for arch in arm64 amd64; do
  target=aarch64-macos.11.0
  [ $arch = amd64 ] && target=x86_64-macos.11.0
  echo "== macOS $arch: building vantle"
  configure "$build/$arch" $target -DVANTLE_PLATFORM_TESTS=ON
  cmake --build "$build/$arch" -j"$jobs" --target dist
  bash scripts/check-macos.sh "dist/vantle-$version-macos-$arch" $arch "$root"
done

echo "== macOS: the checks refuse faulty files"
bash scripts/macos/check-faults.sh "dist/vantle-$version-macos-arm64" "$bin"

echo "== macOS: the name folding is called there, and not on Linux"
names=CMakeFiles/vantle_sdk.dir/src/sdk/platform/posix/names.cpp.o
folds() { llvm-nm-14 -u "$1" | grep -q 'FoldedName'; }
folds "$build/arm64/$names" || { echo "macos-tests: the macOS extraction does not fold names" >&2; exit 1; }

echo "== macOS arm64: vantle_platform_test (built, for a Mac to run)"
cmake --build "$build/arm64" -j"$jobs" --target vantle_platform_test

echo "== libc++ (x86_64-linux-musl): vantle_platform_test, run here"
# Debug: the logic is what is tested, and unoptimised code compiles sooner.
configure "$build/libcxx" x86_64-linux-musl -DVANTLE_PLATFORM_TESTS=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build/libcxx" -j"$jobs" --target vantle_platform_test
if folds "$build/libcxx/$names"; then
  echo "macos-tests: the Linux extraction folds names" >&2
  exit 1
fi
(cd "$build/libcxx" && ./vantle_platform_test --gtest_brief=1)

echo "macos-tests: passed in $(($(date +%s) - start)) s"
