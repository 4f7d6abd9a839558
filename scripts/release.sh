#!/usr/bin/env bash
# Builds the release file of every platform this machine can build, into
# dist/, and one SHA256SUMS over them:
#   dist/vantle-VERSION-linux-amd64   (build/, natively)
#   dist/vantle-VERSION-linux-arm64   (build-arm64/, cross-built)
#   dist/vantle-VERSION-windows-amd64.exe
#                                     (build-windows/release, cross-built
#                                      with MinGW-w64; scripts/windows-deps.sh)
#   dist/vantle-VERSION-macos-arm64, dist/vantle-VERSION-macos-amd64
#                                     (build-macos/release-ARCH, cross-built
#                                      with Zig; scripts/macos-deps.sh; each
#                                      checked by scripts/check-macos.sh)
# Check a download with: sha256sum --check --ignore-missing SHA256SUMS
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh --arm64
rm -rf dist
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target dist
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-arm64.cmake >/dev/null
cmake --build build-arm64 -j"$jobs" --target dist
bash scripts/windows-deps.sh build-windows
cmake -S . -B build-windows/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-windows-amd64.cmake \
  -DVANTLE_WINDOWS_DEPS="$PWD/build-windows/deps" >/dev/null
cmake --build build-windows/release -j"$jobs" --target dist
zig_bin=$(bash scripts/macos-deps.sh build-macos | tail -n 1)
version=$(sed -n 's/^project(vantle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for arch in arm64 amd64; do
  cmake -S . -B build-macos/release-$arch -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-macos-$arch.cmake -DVANTLE_ZIG_BIN="$zig_bin" \
    -DVANTLE_MACOS_DEPS="$PWD/build-macos/deps" >/dev/null
  cmake --build build-macos/release-$arch -j"$jobs" --target dist
  bash scripts/check-macos.sh "dist/vantle-$version-macos-$arch" $arch
done

cd dist
rm -f ./*.sha256
sha256sum vantle-* > SHA256SUMS
cat SHA256SUMS
