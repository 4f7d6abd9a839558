#!/bin/sh
# check-macos.sh FILE ARCH [SOURCE_DIR]: what can be checked of a macOS
# program without a Mac, as check-glibc.sh does for the Linux one. Fails,
# saying why, unless FILE (ARCH: arm64 or amd64)
#   - needs no library but /usr/lib/libSystem.B.dylib (libcurl is opened at
#     run time, by its full path);
#   - is built for macOS 11.0 and later (LC_BUILD_VERSION);
#   - imports from libSystem only the names in scripts/macos/libsystem-imports.txt;
#   - carries the message catalogues;
#   - on arm64, carries an ad hoc signature whose page hashes all verify
#     (the kernel kills arm64 code that is unsigned).
set -eu
file=$1 arch=$2
root=${3:-$(cd "$(dirname "$0")/.." && pwd)}
objdump=${LLVM_OBJDUMP:-llvm-objdump-14}
nm=${LLVM_NM:-llvm-nm-14}
failed=0
say() { echo "check-macos: $file: $*" >&2; failed=1; }

dylibs=$("$objdump" --macho --dylibs-used "$file" | tail -n +2 | sed 's/^[[:space:]]*//; s/ (compatibility.*//')
[ "$dylibs" = /usr/lib/libSystem.B.dylib ] ||
  say "needs libraries other than /usr/lib/libSystem.B.dylib:$(printf ' %s' $dylibs)"

build=$("$objdump" --macho --private-headers "$file" | grep -A4 'cmd LC_BUILD_VERSION' | tr -s ' ')
printf '%s\n' "$build" | grep -qx ' *platform macos' || say "is not built for macOS (LC_BUILD_VERSION: $build)"
printf '%s\n' "$build" | grep -qx ' *minos 11.0' || say "does not run from macOS 11.0 on (LC_BUILD_VERSION: $build)"

case $arch in
  arm64) want='arm64' ;;
  amd64) want='x86_64' ;;
  *) echo "check-macos: ARCH is arm64 or amd64" >&2; exit 2 ;;
esac
"$objdump" --macho --private-header "$file" | grep -q "$(echo "$want" | tr '[:lower:]' '[:upper:]')" ||
  say "is not an $want file"

unknown=$("$nm" -u "$file" | sed 's/^[[:space:]]*//' | sort -u |
  awk 'NR == FNR { if ($0 !~ /^#/) allowed[$0] = 1; next } !($0 in allowed)' \
    "$root/scripts/macos/libsystem-imports.txt" -)
[ -z "$unknown" ] || say "imports names not on scripts/macos/libsystem-imports.txt:$(printf ' %s' $unknown)"

python3 "$root/scripts/macos/check-macho.py" catalogues "$file" \
  "$root"/src/plugin/i18n/resources/*.all.json >/dev/null || say "lacks catalogues"

if [ "$arch" = arm64 ]; then
  python3 "$root/scripts/macos/check-macho.py" signature "$file" >/dev/null || say "is not validly signed"
fi

[ $failed -eq 0 ] || exit 1
echo "check-macos: $file ($arch): libSystem only, macOS 11.0, imports allowed, catalogues inside$([ "$arch" = arm64 ] && echo ', signature verified')"
