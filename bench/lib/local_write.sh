# Sourced by the benchmarks of local track writes beside other work (not run
# on its own), after headless.sh: the p99 latency of POST /api/tracks (wrk,
# one connection, loopback) to the runner at $address, first idle, then
# beside whatever the benchmark sets going.
# shellcheck disable=SC2154

# Writes the request wrk sends; sets $local_write_name for the messages.
#   local_write_setup <script name>
local_write_setup() {
  local_write_name=$1
  cat >"$work/post_track.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{"id":"MAN-BANC","track_type":"manual","classification":"unknown","label":"Bouée","position":{"latitude":48.3,"longitude":-4.5,"timestamp":"2026-01-01T00:00:00Z"},"trail":[],"source_id":"CLI-0b3e4c","updated_at":"2026-01-01T00:00:00Z"}'
LUA
}

# The p99 of the track writes over $duration, in ms; stops the script when a
# write was refused.
local_write_p99() {
  local out
  out=$(wrk -t1 -c1 -d"$duration" --latency -s "$work/post_track.lua" -H "x-brelmor-token: $token" \
    "http://$address/api/tracks")
  echo "$out" >&2
  if echo "$out" | grep -q "Non-2xx"; then
    echo "$local_write_name: refused track writes" >&2
    exit 1
  fi
  echo "$out" | awk '$1 == "99%" {print $2}' | to_ms
}

# Sets $idle: a first round warms the runner up (store, outbox, link), so
# that the two measures differ only by the work set going.
local_write_idle() {
  local_write_p99 >/dev/null 2>&1
  idle=$(local_write_p99)
}

# Prints the idle figure, the one beside the work and their ratio.
#   local_write_report <idle figure's name> <name beside the work> <its p99> <ratio's name>
local_write_report() {
  echo "BENCH $1 $idle ms"
  echo "BENCH $2 $3 ms"
  awk -v s="$3" -v i="$idle" -v n="$4" 'BEGIN { printf "BENCH %s %.2f ratio\n", n, s / i }'
}
