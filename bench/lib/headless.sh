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

# Makes the private folder $work and the list $pids; at exit, every process
# of the list is ended and the folder removed.
bench_workdir() {
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# The first line of `file` that matches the pattern, waited for up to 10 s
# (empty when none came).
#   first_line <file> <grep -E pattern>
first_line() {
  local line=
  for _ in $(seq 1 200); do
    line=$(grep -m1 -E "$2" "$1" || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  echo "$line"
}

# Starts a program in the background, its output in $work/<stem>.out and
# $work/<stem>.err, appends it to $pids and sets $started_line to the first
# line of its output that matches the pattern; stops with a message naming
# <what> when none came.
#   start_for_line <script name> <what> <stem> <grep -E pattern> <command>...
start_for_line() {
  local name=$1 what=$2 stem=$3 pattern=$4
  shift 4
  "$@" >"$work/$stem.out" 2>"$work/$stem.err" &
  pids+=($!)
  started_line=$(first_line "$work/$stem.out" "$pattern")
  if [ -z "$started_line" ]; then
    echo "$name: $what gave no address: $(cat "$work/$stem.err")" >&2
    exit 1
  fi
}

# Starts the runner on $work/client; appends its process to $pids and sets
# $address (host:port) and $token.
#   start_headless <script name> <runner>
start_headless() {
  local name=$1 runner=$2
  start_for_line "$name" "the headless runner" runner '^127\.0\.0\.1:[0-9]+$' \
    env BRELMOR_LOG=off HOME="$work" "$runner" "$work/client/brelmor-client.json"
  address=$started_line
  token=$(sed -E 's/.*"token":"([0-9a-f]+)".*/\1/' "$work/client/brelmor-session.json")
}

# wrk's latency figure ("850.12us", "1.20ms", "2.01s") in milliseconds.
to_ms() {
  awk '{ v=$1; if (v ~ /us$/) { sub(/us$/,"",v); print v/1000 } else if (v ~ /ms$/) { sub(/ms$/,"",v); print v } else if (v ~ /s$/) { sub(/s$/,"",v); print v*1000 } }'
}
