#!/bin/bash
# Builds every libFuzzer target (ndk_add_fuzzer, cmake/NdkHelpers.cmake) in
# the fuzz build, build-fuzz/ (clang-14, 32-bit, ASan + UBSan), and runs each
# for a while, starting from its committed seeds.
#   scripts/run-fuzzers.sh                 a few seconds each (CI)
#   scripts/run-fuzzers.sh --minutes N     N minutes each (a long run)
#   scripts/run-fuzzers.sh --jobs N        N targets at a time (default 1)
#   scripts/run-fuzzers.sh [...] NAME...   only these targets
# FUZZ_SECONDS overrides the brief run's seconds, FUZZ_BUILD_DIR the build
# folder. The corpus each target grows stays in build-fuzz/corpus/NAME for
# the next run; a crash is saved as build-fuzz/fuzz/NAME-crash-<hash>
# (replay: build-fuzz/fuzz/NAME FILE).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-5}
jobs=1
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes)
      [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "run-fuzzers: --minutes takes a whole number" >&2; exit 2; }
      seconds=$(( $2 * 60 )); shift 2 ;;
    --jobs)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "run-fuzzers: --jobs takes a whole number from 1" >&2; exit 2; }
      jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    -*) echo "run-fuzzers: unknown option $1" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

bash scripts/setup.sh
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$BUILD" -G Ninja -DNDK_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target ndk_fuzzers

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Runs one target; its lines come out together when it ends, and a failure
# leaves NAME.failed beside its log.
run_one() {
  local name=$1 exe="$BUILD/fuzz/$1" SEEDS='' ARGS=()
  # shellcheck source=/dev/null
  source "$BUILD/fuzz/$name.conf"
  local corpus="$BUILD/corpus/$name" log="$BUILD/fuzz/$name.log"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -n "$SEEDS" ] && [ -d "$SEEDS" ] && dirs+=("$SEEDS")
  rm -f "$BUILD/fuzz/$name.failed"
  if "$exe" -max_total_time="$seconds" -print_final_stats=1 "${ARGS[@]}" \
       -artifact_prefix="$BUILD/fuzz/$name-" "${dirs[@]}" >"$log" 2>&1; then
    echo "== $name (${seconds}s) $(grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" | tr '\n' ' ')"
  else
    touch "$BUILD/fuzz/$name.failed"
    { echo "run-fuzzers: $name FAILED (log: $log)"; tail -40 "$log"; } >&2
  fi
}

names=()
shopt -s nullglob
for conf in "$BUILD"/fuzz/*.conf; do
  name=$(basename "$conf" .conf)
  [ -x "$BUILD/fuzz/$name" ] || continue  # a target that no longer exists
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  names+=("$name")
done
if [ ${#names[@]} -eq 0 ]; then
  echo "run-fuzzers: no fuzz target was built" >&2
  exit 1
fi
trap 'kill $(jobs -p) 2>/dev/null || true' INT TERM
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$name" &
done
wait
status=0
for name in "${names[@]}"; do
  [ -e "$BUILD/fuzz/$name.failed" ] && status=1
done
exit $status
