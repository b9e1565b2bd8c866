# Sourced by the wrk benchmarks of the local server (not run on its own): the
# headless runner started on a private folder, its address and its session
# secret.
# shellcheck disable=SC2154

# Stops with a message unless every tool is on the PATH and the runner is built.
#   require_tools <script name> <runner> <tool>...
require_tools() {
  local name=$1 runner=$2
  shift 2
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$name: $tool is not installed" >&2
      exit 1
    fi
  done
  if [ ! -x "$runner" ]; then
    echo "$name: $runner is not built" >&2
    exit 1
  fi
}

# Starts the runner on $work/client; appends its process to $pids and sets
# $address (host:port) and $token.
#   start_headless <script name> <runner>
start_headless() {
  local name=$1 runner=$2
  BRELMOR_LOG=off HOME="$work" "$runner" "$work/client/brelmor-client.json" >"$work/runner.out" 2>"$work/runner.err" &
  pids+=($!)
  address=
  for _ in $(seq 1 200); do
    address=$(grep -m1 -E '^127\.0\.0\.1:[0-9]+$' "$work/runner.out" || true)
    [ -n "$address" ] && break
    sleep 0.05
  done
  if [ -z "$address" ]; then
    echo "$name: the headless runner gave no address: $(cat "$work/runner.err")" >&2
    exit 1
  fi
  token=$(sed -E 's/.*"token":"([0-9a-f]+)".*/\1/' "$work/client/brelmor-session.json")
}

# wrk's latency figure ("850.12us", "1.20ms", "2.01s") in milliseconds.
to_ms() {
  awk '{ v=$1; if (v ~ /us$/) { sub(/us$/,"",v); print v/1000 } else if (v ~ /ms$/) { sub(/ms$/,"",v); print v } else if (v ~ /s$/) { sub(/s$/,"",v); print v*1000 } }'
}
