#!/usr/bin/env bash
# Builds the libFuzzer programs of tests/fuzz (see tests/fuzz/README.md) with
# Debian's clang 14 in build-fuzz/, through ccache, and runs each for a second
# from its seeds: proof that they build with that clang and start, not a
# fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev pkg-config libzip-dev ccache
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DVANTLE_LIBFUZZER=ON -DVANTLE_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target vantle_fuzzers

# Each starts from its seeds (written by the program itself) in a scratch
# corpus; what it finds in that second goes there too.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
programs=$(find build-fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$programs" ] || { echo "fuzz-build.sh: no fuzz programs in build-fuzz" >&2; exit 1; }
for program in $programs; do
  name=$(basename "$program")
  mkdir -p "$corpus/$name"
  if ! VANTLE_FUZZ_SEED_DIR="$corpus/$name" "$program" "$corpus/$name" -max_total_time=1 \
    -max_len=65536 -rss_limit_mb=4096 -timeout=10 -artifact_prefix="$corpus/" \
    2>"$corpus/$name.log"; then
    cat "$corpus/$name.log" >&2
    echo "fuzz-build.sh: $name failed" >&2
    exit 1
  fi
  echo "$name: $(grep -E '^Done [0-9]+ runs' "$corpus/$name.log" || tail -n 1 "$corpus/$name.log")"
done
