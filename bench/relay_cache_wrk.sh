#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of a relayed GET answered
# from the relay cache (a 50 KB answer, no COP session: the off-line road),
# on the headless runner over loopback with wrk; then GET /api/health in the
# same run, and the ratio of the two rates.
#   BENCH relay_cache_hit_rps <req/s> req/s
#   BENCH relay_cache_hit_p99 <ms> ms
#   BENCH relay_cache_hit_vs_health <ratio> ratio
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-10s}
. "$(dirname "$0")/lib/headless.sh"
require_tools relay_cache_wrk "$runner" wrk sqlite3

bench_workdir

start_headless relay_cache_wrk "$runner"
key='/api/v1/weather/grid?bbox=-5,47,-3,49&step=0.25'
sqlite3 -cmd ".timeout 5000" "$work/client/brelmor-client.db" \
  "INSERT INTO relay_cache VALUES ('$key', 'application/json', randomblob(51200), '2026-01-01T00:00:00+00:00')"
status=$(curl -s -o /dev/null -w '%{http_code}' -H "x-brelmor-token: $token" "http://$address$key")
if [ "$status" != 200 ]; then
  echo "relay_cache_wrk: the cached answer came back $status" >&2
  exit 1
fi

run_wrk() {
  local out
  out=$(wrk -t2 -c32 -d"$duration" --latency -H "x-brelmor-token: $token" "http://$address$1")
  echo "$out" >&2
  if echo "$out" | grep -q "Non-2xx"; then
    echo "relay_cache_wrk: the client refused requests on $1" >&2
    exit 1
  fi
  echo "$out"
}
cache_out=$(run_wrk "$key")
health_out=$(run_wrk "/api/health")
cache_rps=$(echo "$cache_out" | awk '/^Requests\/sec:/ {print $2}')
cache_p99=$(echo "$cache_out" | awk '$1 == "99%" {print $2}' | to_ms)
health_rps=$(echo "$health_out" | awk '/^Requests\/sec:/ {print $2}')

echo "BENCH relay_cache_hit_rps $cache_rps req/s"
echo "BENCH relay_cache_hit_p99 $cache_p99 ms"
awk -v a="$cache_rps" -v b="$health_rps" 'BEGIN { printf "BENCH relay_cache_hit_vs_health %.2f ratio\n", a / b }'
