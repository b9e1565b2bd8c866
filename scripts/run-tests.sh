#!/usr/bin/env bash
# Runs every test: ctest (unit and integration), then the process and browser
# tests under tests/e2e, and prints one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# Everything the tests start stays below a subreaper, daemons that detach
# themselves included: whatever is still running once they end is named,
# ended, and fails the run.
if [ -z "${BRELMOR_REAPED:-}" ] && [ -x "$build/tools/reap_leftovers" ]; then
  BRELMOR_REAPED=1 exec "$build/tools/reap_leftovers" bash "$0" "$@"
fi
mkdir -p test-artifacts
export BRELMOR_BINARY_DIR="$PWD/$build"
export BRELMOR_ARTIFACTS="$PWD/test-artifacts"

passed=0; failed=0; status=0

ctest_log=$(mktemp)
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 300 2>&1 | tee "$ctest_log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$ctest_log" | tail -n 1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  nfail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - nfail)); failed=$((failed + nfail))
fi
rm -f "$ctest_log"

shopt -s nullglob
e2e=(tests/e2e/*.test.mjs tests/e2e/*.test.js)
if [ ${#e2e[@]} -gt 0 ]; then
  node_log=$(mktemp)
  node --test --test-concurrency=2 "${e2e[@]}" 2>&1 | tee "$node_log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  np=$(grep -E '^# pass [0-9]+' "$node_log" | tail -n 1 | awk '{print $3}')
  nf=$(grep -E '^# fail [0-9]+' "$node_log" | tail -n 1 | awk '{print $3}')
  # A test stopped by its time limit is reported as cancelled: it failed.
  nc=$(grep -E '^# cancelled [0-9]+' "$node_log" | tail -n 1 | awk '{print $3}')
  passed=$((passed + ${np:-0})); failed=$((failed + ${nf:-0} + ${nc:-0}))
  rm -f "$node_log"
fi

echo
echo "${passed} passed, ${failed} failed"
exit $status
