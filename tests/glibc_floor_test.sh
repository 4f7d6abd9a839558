#!/bin/sh
# The glibc floor check refuses a program that needs a newer symbol version
# or packed relocations, and passes one that does not.
set -eu
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/old.c" <<'C'
#include <stdio.h>
int main(void) { puts("old"); return 0; }
C
cat > "$work/new.c" <<'C'
#include <stdlib.h>
int main(void) { return (int)(arc4random() & 1); }
C
cc -o "$work/old" "$work/old.c"
cc -o "$work/new" "$work/new.c"
cc -Wl,-z,pack-relative-relocs -o "$work/packed" "$work/old.c"
fail=0
# Every program linked here needs __libc_start_main@GLIBC_2.34.
sh "$check" "$work/old" 2.34 || { echo "FAIL: a plain program was refused"; fail=1; }
if sh "$check" "$work/old" 2.28 2>/dev/null; then echo "FAIL: GLIBC_2.34 passed a 2.28 floor"; fail=1; fi
if sh "$check" "$work/new" 2.35 2>"$work/err"; then echo "FAIL: arc4random (2.36) passed"; fail=1; fi
grep -q 'arc4random (GLIBC_2.36)' "$work/err" || { echo "FAIL: the symbol was not named"; fail=1; }
sh "$check" "$work/new" 2.36 || { echo "FAIL: arc4random refused with a 2.36 floor"; fail=1; }
if sh "$check" "$work/packed" 2.34 2>/dev/null; then echo "FAIL: packed relocations passed"; fail=1; fi
sh "$check" "$work/packed" 2.36 || { echo "FAIL: packed relocations refused at 2.36"; fail=1; }
exit $fail
