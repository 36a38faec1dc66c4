#!/bin/bash
# Builds the libFuzzer targets that live in projects of their own (clang,
# 32-bit) and runs each briefly, so they keep building and catch shallow
# faults. Targets inside the main build run as CTest tests instead.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-5}
status=0
for proj in imagecodec/fuzz; do
  [ -f "$proj/CMakeLists.txt" ] || continue
  out="build-fuzz/${proj//\//_}"
  cmake -S "$proj" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build "$out" -j "$(nproc)"
  for f in "$out"/fuzz_*; do
    [ -x "$f" ] || continue
    echo "== $(basename "$f") (${SECONDS_EACH}s)"
    corpus=$(mktemp -d)
    "$f" -max_total_time="$SECONDS_EACH" -print_final_stats=0 "$corpus" 2>&1 | tail -3 || status=1
    rm -rf "$corpus"
  done
done
exit $status
