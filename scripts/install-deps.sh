#!/usr/bin/env bash
# Installs the Debian packages vantle builds with, when missing.
#   install-deps.sh            what the release build needs
#   install-deps.sh --tests    and what the tests and the emulator need
#   install-deps.sh --arm64    and the cross toolchain, qemu and the :arm64
#                              libraries for the Linux arm64 program
#   install-deps.sh ... PKG    and PKG
set -euo pipefail

packages=(
  build-essential cmake
  nlohmann-json3-dev libcurl4-openssl-dev libfyaml-dev zlib1g-dev
  ca-certificates
)
if [ "${1:-}" = "--tests" ]; then
  shift
  # GoogleTest; cpp-httplib and OpenSSL for the local servers; libzip to build
  # archives; the GnuTLS build of libcurl, which the program falls back to.
  packages+=(pkg-config libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev openssl
             libzip-dev libcurl3-gnutls)
  # npm installs the YAML test suite into the build tree. Node.js may come from
  # elsewhere than Debian with npm inside: only ask for them when npm is absent.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
if [ "${1:-}" = "--arm64" ]; then
  shift
  packages+=(crossbuild-essential-arm64 qemu-user-static
             libcurl4-openssl-dev:arm64 zlib1g-dev:arm64 libfyaml-dev:arm64)
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] && dpkg --add-architecture arm64 || sudo dpkg --add-architecture arm64
  fi
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
