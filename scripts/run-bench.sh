#!/usr/bin/env bash
# Runs every benchmark binary and process benchmark, then repeats all the
# "BENCH <name> <value> <unit>" lines at the end for scripts to compare.
#   run-bench.sh [BUILD [PATTERN]]   PATTERN: only the benchmarks whose file
#                                    name matches it (a grep -E pattern)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
only=${2:-}
log=$(mktemp)
shopt -s nullglob
for b in "$build"/bench/*_bench; do
  [ -n "$only" ] && ! grep -qE "$only" <<<"$(basename "$b")" && continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5 2>&1 | tee -a "$log"
done
for s in bench/*.sh; do
  [ -n "$only" ] && ! grep -qE "$only" <<<"$(basename "$s")" && continue
  echo "== $(basename "$s")"
  BRELMOR_BUILD="$build" bash "$s" 2>&1 | tee -a "$log"
done
echo
echo "== summary"
grep -E '^BENCH ' "$log" || echo "(no benchmark figures)"
rm -f "$log"
