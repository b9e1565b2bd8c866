#!/usr/bin/env bash
# The track list while another process holds the store: the p99 latency of
# GET /api/tracks (wrk, one connection, loopback) to the headless runner
# (offline, simulated sources, 100 tracks of its own waiting in the outbox
# and one relayed write in the relay's), first idle, then while a sqlite3
# process holds the store file with BEGIN EXCLUSIVE and the page's status
# polling runs beside it, harder than the page does it: 8 polls at once of
# /api/sync/status and /api/relay/status, a round every quarter of a second
# at most (the page asks once every 2 s).
#   BENCH tracks_get_idle_p99_ms <ms> ms
#   BENCH tracks_get_with_locked_store_p99_ms <ms> ms
#   BENCH tracks_get_with_locked_store_vs_idle <ratio> ratio
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-5s}
. "$(dirname "$0")/lib/headless.sh"
require_tools tracks_locked_store "$runner" wrk curl sqlite3 python3

bench_workdir
mkdir -p "$work/client"
cat >"$work/client/brelmor-client.json" <<JSON
{
  "client_id": "CLI-0b3e4c",
  "vessel_name": "Vedette Iroise",
  "callsign": "IROISE",
  "server_url": "http://127.0.0.1:9",
  "ws_url": "ws://127.0.0.1:9/ws",
  "gps_source": "simulation",
  "gps_baudrate": 4800,
  "ais_source": "simulation",
  "ais_baudrate": 38400,
  "offline_mode": true,
  "username": "operateur",
  "record_nmea": false
}
JSON
chmod 600 "$work/client/brelmor-client.json"
start_headless tracks_locked_store "$runner"
api() { curl -sf -o /dev/null -H "x-brelmor-token: $token" "$@"; }

for i in $(seq 1 100); do
  api -H 'Content-Type: application/json' --data-binary \
    "{\"id\":\"MAN-BANC-$i\",\"track_type\":\"manual\",\"classification\":\"unknown\",\"label\":\"Bouée $i\",\"position\":{\"latitude\":48.3,\"longitude\":-4.5,\"timestamp\":\"2026-01-01T00:00:00Z\"},\"trail\":[],\"source_id\":\"CLI-0b3e4c\",\"updated_at\":\"2026-01-01T00:00:00Z\"}" \
    "http://$address/api/tracks"
done
status=$(curl -s -o /dev/null -w '%{http_code}' -H "x-brelmor-token: $token" -H 'Content-Type: application/json' \
  --data-binary '{}' "http://$address/api/v1/zones")
if [ "$status" != 202 ]; then
  echo "tracks_locked_store: the relayed write came back $status, not queued" >&2
  exit 1
fi

# The p99 of the track list over $duration, in ms. A request is given 60 s
# before wrk counts it as lost, so that a slow answer is measured, not dropped.
tracks_p99() {
  local out
  out=$(wrk -t1 -c1 -d"$duration" --timeout 60s --latency -H "x-brelmor-token: $token" "http://$address/api/tracks")
  echo "$out" >&2
  if echo "$out" | grep -q "Non-2xx\|Socket errors"; then
    echo "tracks_locked_store: track list requests failed" >&2
    exit 1
  fi
  echo "$out" | awk '$1 == "99%" {print $2}' | to_ms
}

tracks_p99 >/dev/null 2>&1
idle=$(tracks_p99)

# Another process takes the store and keeps it until the end.
mkfifo "$work/sql"
sqlite3 "$work/client/brelmor-client.db" <"$work/sql" >"$work/sql.out" 2>&1 &
pids+=($!)
exec 3>"$work/sql"
printf 'BEGIN EXCLUSIVE;\n.print held\n' >&3
if [ -z "$(first_line "$work/sql.out" '^held$')" ]; then
  echo "tracks_locked_store: the store could not be taken: $(cat "$work/sql.out")" >&2
  exit 1
fi

# One process keeps eight connections, as the page's would be, and sends a
# poll on each at once, round after round: starting a curl for every poll
# would cost more processor time than the polls themselves.
cat >"$work/poll.py" <<'PY'
import http.client, sys, threading, time
address, token, out = sys.argv[1], sys.argv[2], sys.argv[3]
host, port = address.rsplit(":", 1)
routes = ["/api/sync/status", "/api/relay/status"] * 4
conns = [http.client.HTTPConnection(host, int(port), timeout=60) for _ in routes]
def poll(i, codes):
    conns[i].request("GET", routes[i], headers={"x-brelmor-token": token})
    r = conns[i].getresponse()
    r.read()
    codes[i] = r.status
with open(out, "a", buffering=1) as log:
    while True:
        codes = [0] * len(routes)
        threads = [threading.Thread(target=poll, args=(i, codes)) for i in range(len(routes))]
        for t in threads: t.start()
        for t in threads: t.join()
        for c in codes: print(c, file=log)
        time.sleep(0.25)
PY
: >"$work/polls"
python3 "$work/poll.py" "$address" "$token" "$work/polls" 2>"$work/poll.err" &
pids+=($!)
# A few rounds have been answered before the measure starts.
for _ in $(seq 1 600); do
  [ "$(wc -l <"$work/polls")" -ge 16 ] && break
  sleep 0.05
done
before=$(wc -l <"$work/polls")
held=$(tracks_p99)
after=$(wc -l <"$work/polls")
echo "tracks_locked_store: $((after - before)) status polls answered during the measure:" \
  "$(sort "$work/polls" | uniq -c | tr '\n' ' ')" >&2
if ! kill -0 "${pids[-1]}" 2>/dev/null; then
  echo "tracks_locked_store: the status polls stopped: $(cat "$work/poll.err")" >&2
  exit 1
fi
printf 'ROLLBACK;\n' >&3
exec 3>&-

echo "BENCH tracks_get_idle_p99_ms $idle ms"
echo "BENCH tracks_get_with_locked_store_p99_ms $held ms"
awk -v s="$held" -v i="$idle" 'BEGIN { printf "BENCH tracks_get_with_locked_store_vs_idle %.2f ratio\n", s / i }'
