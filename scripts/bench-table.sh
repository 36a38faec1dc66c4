#!/bin/bash
# Runs every benchmark program pinned to one processor core with
# repetitions (their order shuffled, so that ours and the reference see the
# same machine), and writes one table of all their rows: the hot path, the
# reference, the two median times, the ratio ours / reference and the
# target beside it (bench/support/ratio.h has the rule).
#
#   scripts/bench-table.sh [--build DIR] [--core N] [--repetitions N]
#                          [--min-time SECONDS] [--out FILE] [PROGRAM...]
#
# DIR defaults to build/ (configured and built as scripts/test.sh does);
# PROGRAM names select some of DIR/bench/* (default: all). The table goes
# to FILE (default DIR/bench-table.txt) and to the terminal; each program's
# own output to DIR/bench-logs/PROGRAM.log.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
core=${NDK_BENCH_CORE:-}
reps=5
minTime=0.1
out=
programs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --core) core=$2; shift 2 ;;
    --repetitions) reps=$2; shift 2 ;;
    --min-time) minTime=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    -*) echo "bench-table: unknown option $1" >&2; exit 2 ;;
    *) programs+=("$1"); shift ;;
  esac
done
out=${out:-$build/bench-table.txt}

if ! command -v taskset >/dev/null; then
  echo "bench-table: taskset (util-linux) is needed to pin the programs" >&2
  exit 2
fi
if [ ! -d "$build/bench" ]; then
  echo "bench-table: no $build/bench; build first (scripts/test.sh builds everything)" >&2
  exit 2
fi
# The last core this process may run on, unless one is given.
if [ -z "$core" ]; then
  core=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')
fi

if [ ${#programs[@]} -eq 0 ]; then
  for b in "$build"/bench/*; do
    [ -f "$b" ] && [ -x "$b" ] && programs+=("$(basename "$b")")
  done
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
logs="$build/bench-logs"
mkdir -p "$logs"
status=0
for p in "${programs[@]}"; do
  b="$build/bench/$p"
  if [ ! -x "$b" ]; then
    echo "bench-table: no program $b" >&2
    status=1
    continue
  fi
  echo "== $p (core $core, $reps repetitions)" >&2
  if ! NDK_BENCH_TABLE="$rows" taskset -c "$core" "$b" --benchmark_repetitions="$reps" \
      --benchmark_enable_random_interleaving=true --benchmark_min_time="$minTime" \
      >"$logs/$p.log" 2>&1; then
    echo "bench-table: $p failed (see $logs/$p.log)" >&2
    status=1
  fi
done

{
  echo "Benchmarks pinned to core $core, $reps repetitions each, medians of the real time;"
  echo "ratio = ours / reference (below 1: ours is faster); $(date -u '+%Y-%m-%d %H:%M UTC')."
  echo
  awk -F'\t' '
    { prog[NR] = $1; row[NR] = $2; ours[NR] = $3; ref[NR] = $4; ratio[NR] = $5; target[NR] = $6
      note[NR] = $8; if (length($1) > wp) wp = length($1); if (length($2) > wr) wr = length($2) }
    function t(ns) {
      if (ns < 0) return "-"
      if (ns < 10) return sprintf("%.3f ns", ns)
      if (ns < 1e4) return sprintf("%.1f ns", ns)
      if (ns < 1e7) return sprintf("%.2f us", ns / 1e3)
      return sprintf("%.2f ms", ns / 1e6)
    }
    END {
      fmt = "%-" wp "s  %-" wr "s  %12s  %12s  %6s  %8s  %-5s  %s\n"
      printf fmt, "program", "hot path", "ours", "reference", "ratio", "target", "", "note"
      for (i = 1; i <= NR; ++i) {
        verdict = ""
        if (target[i] != "-" && ratio[i] != "-") {
          limit = target[i]; sub(/^<= /, "", limit)
          verdict = (ratio[i] + 0 <= limit + 0) ? "ok" : "over"
        }
        printf fmt, prog[i], row[i], t(ours[i]), t(ref[i]), ratio[i], target[i] == "-" ? "" : target[i], verdict, note[i]
      }
    }' "$rows"
} >"$out"
cat "$out"
exit $status
