#!/bin/sh
# check-glibc.sh FILE FLOOR: fails, naming them, when FILE needs a glibc
# symbol version above FLOOR (for example 2.28), or packed relocations
# below a floor of 2.36 (the first loader that reads them).
set -eu
file=$1 floor=$2
objdump=${OBJDUMP:-objdump}
symbols=$("$objdump" -T "$file") || { echo "check-glibc.sh: cannot read $file" >&2; exit 2; }
above=$(printf '%s\n' "$symbols" | awk -v floor="$floor" '
  function newer(v, f,   a, b, i, n) {
    n = split(v, a, "."); split(f, b, ".")
    for (i = 1; i <= 3; i++) { if ((a[i] + 0) != (b[i] + 0)) return (a[i] + 0) > (b[i] + 0) }
    return 0
  }
  { for (i = 1; i <= NF; i++) if (match($i, /GLIBC_[0-9][0-9.]*/)) {
      v = substr($i, RSTART + 6, RLENGTH - 6); if (newer(v, floor)) print $NF " (GLIBC_" v ")" } }' | sort -u)
relr=""
if [ "$(printf '%s\n2.36\n' "$floor" | sort -V | head -n1)" != 2.36 ]; then
  relr=$("$objdump" -p "$file" | grep -E '^ *RELR |GLIBC_ABI_DT_RELR' || true)
fi
if [ -n "$above$relr" ]; then
  echo "$file needs more than glibc $floor:" >&2
  [ -z "$above" ] || printf '%s\n' "$above" | sed 's/^/  /' >&2
  [ -z "$relr" ] || echo "  packed relative relocations (DT_RELR)" >&2
  exit 1
fi
