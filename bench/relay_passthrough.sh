#!/usr/bin/env bash
# What the relay adds to a read: the median latency of GET /api/v1/zones
# relayed by the headless runner (logged in to the test COP server, one
# request at a time, wrk over loopback), minus the median of the same GET sent
# straight to the test server with the account's bearer.
#   BENCH relay_passthrough_overhead_ms <ms> ms
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-10s}
. "$(dirname "$0")/lib/headless.sh"
. "$(dirname "$0")/lib/cop_session.sh"
require_tools relay_passthrough "$runner" wrk curl python3

bench_workdir

start_fake_cop relay_passthrough "$build"
start_logged_in relay_passthrough "$runner"
# A list of a few zones, the same for both roads.
for i in 1 2 3 4 5; do
  curl -sf -o /dev/null -X POST "$cop_control/store?key=relay/zones/Z$i" \
    --data-binary "{\"id\":\"Z$i\",\"name\":\"Zone $i\",\"points\":[[-4.5,48.3],[-4.4,48.3],[-4.4,48.4]]}"
done

median() {
  local out status
  out=$(wrk -t1 -c1 -d"$duration" --latency "$@")
  echo "$out" >&2
  if echo "$out" | grep -q "Non-2xx"; then
    echo "relay_passthrough: refused requests on ${*: -1}" >&2
    exit 1
  fi
  echo "$out" | awk '$1 == "50%" {print $2}' | to_ms
}
status=$(curl -s -o /dev/null -w '%{http_code}' -H "x-brelmor-token: $token" "http://$address/api/v1/zones")
if [ "$status" != 200 ]; then
  echo "relay_passthrough: the relayed read came back $status" >&2
  exit 1
fi
relayed=$(median -H "x-brelmor-token: $token" "http://$address/api/v1/zones")
direct=$(median -H "Authorization: Bearer $cop_token" "$cop_url/api/v1/zones")
awk -v a="$relayed" -v b="$direct" 'BEGIN { printf "BENCH relay_passthrough_overhead_ms %.3f ms\n", a - b }'
