# Sourced by the scripts that measure the resident memory of a program with a
# window under a private X server (not run on its own: it lives apart from
# bench/*.sh so that the benchmark runner does not take it for one). The
# caller starts the program in the background and sets $pid to its process.
# shellcheck disable=SC2154

# Stops with a message unless every given file is an executable.
#   require_built <script name> <program> <file>...
require_built() {
  local name=$1 program=$2
  shift
  for f in "$@"; do
    if [ ! -x "$f" ]; then
      echo "$name: $program is not built" >&2
      exit 1
    fi
  done
}

# Runs the calling script again under xvfb-run unless it already is.
#   in_xvfb "$0" "$@"
in_xvfb() {
  if [ -z "${BRELMOR_IN_XVFB:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env BRELMOR_IN_XVFB=1 bash "$@"
  fi
}

# A fresh folder in $home, removed at exit. WebKit's helpers may still be
# writing their caches there for a moment after the program ends.
make_home() {
  home=$(mktemp -d)
  trap 'rm -rf "$home" 2>/dev/null || { sleep 0.5; rm -rf "$home" 2>/dev/null; } || true' EXIT
}

# Waits (30 s at most) for a visible window of process $pid while the
# command `ready` succeeds, and sets $window; fails with a message (followed
# by what the command `detail` prints, if given) otherwise.
#   wait_for_window <script name> <ready> [detail]
wait_for_window() {
  local name=$1 ready=$2
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
    if [ -n "$window" ] && $ready; then return 0; fi
    window=
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  echo "$name: no window appeared${3:+: $($3)}" >&2
  exit 1
}

# One second after the window came, prints the resident memory of $pid
# alone and with its child processes, then closes the window and waits.
#   report_rss_and_close <figure name> <window closer>
report_rss_and_close() {
  local name=$1 closer=$2
  sleep 1
  rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
  local own total child
  own=$(rss_kib "$pid")
  total=$own
  for child in $(pgrep -P "$pid" || true); do
    total=$((total + $(rss_kib "$child")))
  done
  awk -v k="$own" -v n="$name" 'BEGIN { printf "BENCH %s %.1f MiB\n", n, k / 1024 }'
  awk -v k="$total" -v n="$name" 'BEGIN { printf "BENCH %s_with_web_processes %.1f MiB\n", n, k / 1024 }'
  "$closer" "$window"
  wait "$pid"
}
