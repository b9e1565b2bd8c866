#!/usr/bin/env bash
# Runs every benchmark binary and process benchmark, then repeats all the
# "BENCH <name> <value> <unit>" lines at the end for scripts to compare.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
log=$(mktemp)
shopt -s nullglob
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5 2>&1 | tee -a "$log"
done
for s in bench/*.sh; do
  echo "== $(basename "$s")"
  BRELMOR_BUILD="$build" bash "$s" 2>&1 | tee -a "$log"
done
echo
echo "== summary"
grep -E '^BENCH ' "$log" || echo "(no benchmark figures)"
rm -f "$log"
