#!/usr/bin/env bash
# How fast the relay empties its queue of writes: 1,000 zone writes waiting in
# the outbox of the headless runner, logged in to the test COP server which
# answers each 201. A relayed write starts the drain (it goes out after every
# waiting one); the rate is taken from the test server's own clock, between
# the first and the last queued write it received.
#   BENCH relay_drain_rows <rows/s> rows/s
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
rows=${BRELMOR_DRAIN_ROWS:-1000}
. "$(dirname "$0")/lib/headless.sh"
. "$(dirname "$0")/lib/cop_session.sh"
require_tools relay_drain "$runner" curl python3 sqlite3

bench_workdir

start_fake_cop relay_drain "$build"
start_logged_in relay_drain "$runner"
sqlite3 -cmd ".timeout 5000" "$work/client/brelmor-client.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO relay_outbox (method, path, content_type, body, created_at)
SELECT 'POST', '/api/v1/zones', 'application/json',
       CAST('{"id":"Q' || printf('%05d', i) || '","name":"Zone ' || i || '"}' AS BLOB),
       '2026-01-01T00:00:00+00:00'
FROM n;
SQL
curl -sf -o /dev/null -X POST "$cop_control/log/clear"
status=$(curl -s -o /dev/null -w '%{http_code}' --max-time 600 -H "x-brelmor-token: $token" \
  -H 'Content-Type: application/json' --data-binary '{"id":"Z-last"}' "http://$address/api/v1/zones")
# A write whose turn behind the drain does not come within its limit is
# queued behind the rows (202) and goes out with them.
if [ "$status" != 201 ] && [ "$status" != 202 ]; then
  echo "relay_drain: the write after the queue came back $status" >&2
  exit 1
fi
for _ in $(seq 1200); do
  pending=$(curl -sf -H "x-brelmor-token: $token" "http://$address/api/relay/status")
  python3 -c 'import json,sys; sys.exit(json.loads(sys.argv[1])["pending"] != 0)' "$pending" && break
  sleep 0.5
done
curl -sf "$cop_control/log" | python3 -c '
import json, sys
rows, pending = int(sys.argv[1]), sys.argv[2]
got = [e for e in json.load(sys.stdin) if e["kind"] == "http" and e["method"] == "POST" and e["target"] == "/api/v1/zones"]
queued = [e for e in got if json.loads(e["body"])["id"].startswith("Q")]
ids = [json.loads(e["body"])["id"] for e in queued]
if len(queued) != rows or ids != sorted(ids) or json.loads(pending)["pending"] != 0:
    sys.exit("relay_drain: %d of %d queued writes received in order, status %s" % (len(queued), rows, pending))
span = (queued[-1]["at_ms"] - queued[0]["at_ms"]) / 1000.0
print("BENCH relay_drain_rows %.0f rows/s" % ((rows - 1) / span if span > 0 else float("inf")))
' "$rows" "$pending"
