#!/usr/bin/env bash
# A local track write while large relayed answers are being cached: the p99
# latency of POST /api/tracks (wrk, one connection, loopback) to the headless
# runner logged in to the test COP server, first idle, then while four
# callers read 4 MiB answers through the relay over and over, each answer
# written to the relay cache with its trim. Each caller cycles through keys
# of its own, more than the cache's byte bound holds, so the trims drop rows.
#   BENCH local_write_p99_cache_writes_idle_ms <ms> ms
#   BENCH local_write_p99_cache_writes_ms <ms> ms
#   BENCH local_write_p99_cache_writes_vs_idle <ratio> ratio
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-5s}
readers=4
keys=20
. "$(dirname "$0")/lib/headless.sh"
. "$(dirname "$0")/lib/cop_session.sh"
. "$(dirname "$0")/lib/local_write.sh"
require_tools local_write_cache_writes "$runner" wrk curl python3

bench_workdir

start_fake_cop local_write_cache_writes "$build"
start_logged_in local_write_cache_writes "$runner"

local_write_setup local_write_cache_writes
local_write_idle

# Every read of the grid is answered with a JSON text of 4 MiB, the largest
# answer the cache keeps.
python3 -c 'import sys; sys.stdout.write("\"" + "x" * ((4 << 20) - 2) + "\"")' >"$work/grid.json"
curl -sf -o /dev/null -X POST --data-binary @"$work/grid.json" \
  "$cop_control/script?path=/api/v1/weather/grid&action=answer&nth=0&method=GET"
for r in $(seq 1 "$readers"); do
  (
    n=0
    while :; do
      status=$(curl -s -o /dev/null -w '%{http_code}' -H "x-brelmor-token: $token" \
        "http://$address/api/v1/weather/grid?r=$r&k=$((n % keys))")
      echo "$status" >>"$work/reads.$r"
      n=$((n + 1))
    done
  ) &
  pids+=($!)
done
# Each caller has had answers before the measure starts.
for r in $(seq 1 "$readers"); do
  for _ in $(seq 1 600); do
    [ "$(wc -l <"$work/reads.$r" 2>/dev/null || echo 0)" -ge 2 ] && break
    sleep 0.05
  done
done
before=$(cat "$work"/reads.* | wc -l)
writing=$(local_write_p99)
after=$(cat "$work"/reads.* | wc -l)
if grep -qv '^200$' "$work"/reads.*; then
  echo "local_write_cache_writes: relayed reads failed: $(sort "$work"/reads.* | uniq -c | tr '\n' ' ')" >&2
  exit 1
fi
echo "local_write_cache_writes: $((after - before)) answers of 4 MiB relayed during the measure" >&2

local_write_report local_write_p99_cache_writes_idle_ms local_write_p99_cache_writes_ms "$writing" \
  local_write_p99_cache_writes_vs_idle
