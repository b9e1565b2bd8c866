#!/usr/bin/env bash
# A local track write while the COP server is slow: the p99 latency of POST
# /api/tracks (wrk, one connection, loopback) to the headless runner logged in
# to the test COP server, first with nothing held, then while the server holds
# sixteen relayed reads unanswered, as a slow link does with the page's polls.
#   BENCH local_write_p99_idle_ms <ms> ms
#   BENCH local_write_p99_slow_server_ms <ms> ms
#   BENCH local_write_p99_slow_vs_idle <ratio> ratio
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
# Shorter than the 15 s after which the program gives the held reads up.
duration=${BRELMOR_WRK_DURATION:-5s}
held=16
. "$(dirname "$0")/lib/headless.sh"
. "$(dirname "$0")/lib/cop_session.sh"
. "$(dirname "$0")/lib/local_write.sh"
require_tools local_write_slow_server "$runner" wrk curl python3

bench_workdir

start_fake_cop local_write_slow_server "$build"
start_logged_in local_write_slow_server "$runner"

local_write_setup local_write_slow_server
local_write_idle

# Every relayed read of the zones is held by the server until released.
curl -sf -o /dev/null -X POST "$cop_control/script?path=/api/v1/zones&action=hold&hold=lent&nth=0&method=GET"
readers=()
for _ in $(seq 1 "$held"); do
  curl -s -o /dev/null -H "x-brelmor-token: $token" "http://$address/api/v1/zones" &
  readers+=($!)
done
count=$(curl -sf "$cop_control/held?hold=lent&count=$held&wait_ms=10000" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["count"])')
if [ "$count" != "$held" ]; then
  echo "local_write_slow_server: the server holds $count reads, not $held" >&2
  exit 1
fi
slow=$(local_write_p99)
still=$(curl -sf "$cop_control/held?hold=lent" | python3 -c 'import json,sys; print(json.load(sys.stdin)["count"])')
curl -sf -o /dev/null -X POST "$cop_control/release?hold=lent"
wait "${readers[@]}" || true
if [ "$still" != "$held" ]; then
  echo "local_write_slow_server: only $still reads were still held at the end of the measure" >&2
  exit 1
fi

local_write_report local_write_p99_idle_ms local_write_p99_slow_server_ms "$slow" local_write_p99_slow_vs_idle
