#!/usr/bin/env bash
# check-faults.sh ARM64_FILE ZIG_BIN: shows that scripts/check-macos.sh
# fails where it must, on copies of a good arm64 file made faulty:
#   - a program that links libcurl (a stub with its install name);
#   - the file without its signature (LC_CODE_SIGNATURE renamed away);
#   - the file with one byte of its code changed after signing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
good=$1 bin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_failure() {
  local what=$1 reason=$2 file=$3 arch=$4
  if bash "$root/scripts/check-macos.sh" "$file" "$arch" "$root" 2>"$work/err" >/dev/null; then
    echo "check-faults: check-macos.sh passed $what" >&2
    exit 1
  fi
  grep -q "$reason" "$work/err" || {
    echo "check-faults: check-macos.sh failed $what, but not for it:" >&2
    cat "$work/err" >&2
    exit 1
  }
  echo "check-faults: refused $what"
}

# A stray libcurl link.
printf 'int curl_global_init(long);\nint main(void) { return curl_global_init(0); }\n' >"$work/main.c"
printf 'int curl_global_init(long f) { return (int)f; }\n' >"$work/curl.c"
"$bin/aarch64-macos.11.0-cc" -shared -o "$work/libcurl.4.dylib" "$work/curl.c" \
  -Wl,-install_name,/usr/lib/libcurl.4.dylib
"$bin/aarch64-macos.11.0-cc" -o "$work/linked" "$work/main.c" "$work/libcurl.4.dylib"
expect_failure "a program that links libcurl" "libraries other than" "$work/linked" arm64

# Unsigned, and changed after signing.
python3 - "$good" "$work/unsigned" "$work/changed" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
ncmds = struct.unpack_from("<I", data, 16)[0]
offset, text = 32, None
for _ in range(ncmds):
    cmd, size = struct.unpack_from("<2I", data, offset)
    if cmd == 0x1D:
        signature = offset
    if cmd == 0x19 and data[offset + 8:offset + 14] == b"__TEXT":
        nsects = struct.unpack_from("<I", data, offset + 64)[0]
        for i in range(nsects):
            sect = offset + 72 + 80 * i
            if data[sect:sect + 6] == b"__text":
                text = struct.unpack_from("<I", data, sect + 48)[0]
    offset += size
unsigned = bytearray(data)
struct.pack_into("<I", unsigned, signature, 0x7FFFFFFF)
open(sys.argv[2], "wb").write(unsigned)
changed = bytearray(data)
changed[text + 100] ^= 0xFF
open(sys.argv[3], "wb").write(changed)
PY
expect_failure "an unsigned arm64 file" "carries no LC_CODE_SIGNATURE" "$work/unsigned" arm64
expect_failure "an arm64 file changed after signing" "does not match its hash" "$work/changed" arm64
