#!/usr/bin/env bash
# Runs every benchmark binary and process benchmark, then repeats all the
# "BENCH <name> <value> <unit>" lines at the end for scripts to compare.
# A benchmark that could not run or failed is named at the end, and the run
# then ends with a failure: no figure goes missing unsaid.
#   run-bench.sh [BUILD [PATTERN]]   PATTERN: only the benchmarks whose file
#                                    name matches it (a grep -E pattern)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
only=${2:-}
log=$(mktemp)
failed=()
shopt -s nullglob
if [ ! -d "$build" ]; then
  echo "run-bench: no build folder $build (make bench builds it)" >&2
  exit 1
fi
for b in "$build"/bench/*_bench; do
  [ -n "$only" ] && ! grep -qE "$only" <<<"$(basename "$b")" && continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$(basename "$b")")
done
for s in bench/*.sh; do
  [ -n "$only" ] && ! grep -qE "$only" <<<"$(basename "$s")" && continue
  echo "== $(basename "$s")"
  BRELMOR_BUILD="$build" bash "$s" 2>&1 | tee -a "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("$(basename "$s")")
done
echo
echo "== summary"
grep -E '^BENCH ' "$log" || echo "(no benchmark figures)"
rm -f "$log"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-bench: these benchmarks failed or could not run, their figures are missing: ${failed[*]}" >&2
  exit 1
fi
