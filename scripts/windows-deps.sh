#!/usr/bin/env bash
# Prepares the Windows x64 cross build: installs the MinGW-w64 toolchain and
# wine when missing, then builds, once per build tree, the static libraries the
# program links for Windows from Debian's source packages, into BUILD_DIR/deps:
#   libfyaml   (Debian's libfyaml; MinGW lacks a few POSIX headers, which
#               scripts/windows/libfyaml-compat answers)
#   libcurl    (Debian's curl; Schannel, HTTP only, nothing else linked in)
#   GoogleTest (Debian's googletest; for the tests built for Windows)
# zlib comes built from Debian's libz-mingw-w64-dev, nlohmann-json (headers
# only) from nlohmann-json3-dev. Last, it starts a wine prefix of its own,
# BUILD_DIR/wine, for the programs built there.
#
#   windows-deps.sh [BUILD_DIR]       (default: build-windows)
#
# Each piece leaves a stamp in BUILD_DIR/deps; a piece whose stamp is there is
# not built again. Remove BUILD_DIR/deps to start over.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
prefix=$build/deps
sources=$build/deps-src
wineprefix=$build/wine
jobs=$(nproc)
host=x86_64-w64-mingw32

log() { echo "windows-deps: $*"; }
# Seconds each step took, for the record (CI time is bounded).
timed() {
  local what=$1 start
  shift
  start=$(date +%s)
  "$@"
  log "$what took $(($(date +%s) - start)) s"
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- Packages ----------------------------------------------------------------
packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev
  wine wine64
  cmake ninja-build dpkg-dev xz-utils nlohmann-json3-dev ca-certificates
)
install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
timed "packages" install_packages

# --- Source entries ----------------------------------------------------------
. "$root/scripts/debian-sources.sh"
need_sources=0
for stamp in libfyaml curl googletest; do
  [ -e "$prefix/.stamp-$stamp" ] || need_sources=1
done
[ $need_sources -eq 0 ] || add_deb_src

cmake_cross=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-windows-amd64.cmake"
  -DVANTLE_WINDOWS_DEPS="$prefix"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DBUILD_SHARED_LIBS=OFF
)
if command -v ccache >/dev/null 2>&1; then
  cmake_cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$prefix/include" "$prefix/lib"

# --- libfyaml ----------------------------------------------------------------
# Its build is autotools; for the library alone it is quicker and simpler to
# compile its sources directly.
build_libfyaml() {
  local src obj version
  src=$(fetch_source libfyaml)
  version=$(cat "$src/.tarball-version" 2>/dev/null || echo unknown)
  obj=$build/deps-obj/libfyaml
  rm -rf "$obj"
  mkdir -p "$obj"
  printf '#define VERSION "%s"\n#define HAVE_QSORT_R 0\n#define HAVE_DEVMODE 0\n#define HAVE_LIBYAML 0\n' \
    "$version" >"$obj/config.h"
  export obj src root host
  # -D_GNU_SOURCE for asprintf; MinGW's C99 printf for %zu and the like.
  printf '%s\n' "$src"/src/lib/*.c "$src"/src/xxhash/xxhash.c |
    xargs -P "$jobs" -I{} sh -c '
      f={}; o="$obj/$(basename "$f" .c).o"
      $host-gcc-posix -c -O2 -std=gnu11 -DNDEBUG -DHAVE_CONFIG_H -D_GNU_SOURCE \
        -D__USE_MINGW_ANSI_STDIO=1 -I"$root/scripts/windows/libfyaml-compat" -I"$obj" \
        -I"$src/include" -I"$src/src/lib" -I"$src/src/xxhash" -I"$src/src" "$f" -o "$o"'
  rm -f "$prefix/lib/libfyaml.a"
  $host-ar rcs "$prefix/lib/libfyaml.a" "$obj"/*.o
  cp "$src/include/libfyaml.h" "$prefix/include/"
  # libfyaml.h includes alloca.h.
  cp "$root/scripts/windows/libfyaml-compat/alloca.h" "$prefix/include/"
  touch "$prefix/.stamp-libfyaml"
}
[ -e "$prefix/.stamp-libfyaml" ] || timed "libfyaml" build_libfyaml

# --- libcurl -----------------------------------------------------------------
# Schannel for TLS (Windows' own certificate store), HTTP only, and none of the
# optional libraries: the configure step is most of curl's build time, and each
# library left out is checks not run.
build_curl() {
  local src
  src=$(fetch_source curl)
  rm -rf "$build/deps-obj/curl"
  cmake -S "$src" -B "$build/deps-obj/curl" "${cmake_cross[@]}" \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DUSE_NGHTTP2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DPICKY_COMPILER=OFF >/dev/null
  cmake --build "$build/deps-obj/curl" -j "$jobs" >/dev/null
  cmake --install "$build/deps-obj/curl" >/dev/null
  touch "$prefix/.stamp-curl"
}
[ -e "$prefix/.stamp-curl" ] || timed "libcurl" build_curl

# --- GoogleTest --------------------------------------------------------------
build_googletest() {
  local src
  src=$(fetch_source googletest)
  rm -rf "$build/deps-obj/googletest"
  cmake -S "$src" -B "$build/deps-obj/googletest" "${cmake_cross[@]}" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$build/deps-obj/googletest" -j "$jobs" >/dev/null
  cmake --install "$build/deps-obj/googletest" >/dev/null
  touch "$prefix/.stamp-googletest"
}
[ -e "$prefix/.stamp-googletest" ] || timed "GoogleTest" build_googletest

# --- Headers-only and prebuilt pieces ----------------------------------------
# nlohmann-json: the same headers and CMake package as on Linux, found in the
# prefix (the cross build looks nowhere else).
install_json() {
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  touch "$prefix/.stamp-nlohmann-json"
}
[ -e "$prefix/.stamp-nlohmann-json" ] || install_json

# --- Wine prefix -------------------------------------------------------------
# No display is needed for console programs; Mono and Gecko are not wanted.
init_wine() {
  rm -rf "$wineprefix"
  WINEPREFIX=$wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
  WINEPREFIX=$wineprefix wineserver -w
}
[ -e "$wineprefix/system.reg" ] || timed "wine prefix" init_wine
# Wine reports every name that starts with "." as hidden, whatever its
# attributes say; the tests must see the attribute itself (the session
# folder .nimbra\.cf is given it on purpose).
show_dot_files() {
  WINEPREFIX=$wineprefix WINEDEBUG=-all wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >/dev/null
  WINEPREFIX=$wineprefix wineserver -w
  touch "$wineprefix/.stamp-show-dot-files"
}
[ -e "$wineprefix/.stamp-show-dot-files" ] || show_dot_files

log "ready: $prefix"
