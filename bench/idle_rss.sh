#!/usr/bin/env bash
# Resident memory of the real program one second after its window is shown
# and its page served, under a private X server, on a fresh settings folder.
#   BENCH idle_rss <MiB> MiB                       the program's process
#   BENCH idle_rss_with_web_processes <MiB> MiB    plus WebKit's helper processes
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
program="$build/src/main/brelmor"
closer="$build/tools/x_close_window"
if [ ! -x "$program" ] || [ ! -x "$closer" ]; then
  echo "idle_rss: $program is not built" >&2
  exit 1
fi
if [ -z "${BRELMOR_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env BRELMOR_IN_XVFB=1 bash "$0" "$@"
fi

home=$(mktemp -d)
# WebKit's helpers may still be writing their caches for a moment after the exit.
trap 'rm -rf "$home" 2>/dev/null || { sleep 0.5; rm -rf "$home" 2>/dev/null; } || true' EXIT
# Each answered request is a debug line of the log: GET / tells that the page was served.
env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" XDG_CONFIG_HOME="$home/cfg" \
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" LANG=C.UTF-8 NO_COLOR=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" BRELMOR_LOG='info,brelmor_client::http=debug' \
  "$program" >"$home/out" 2>&1 &
pid=$!

window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ] && grep -q 'method=GET path=/ status=200' "$home/out" 2>/dev/null; then break; fi
  window=
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$pid" 2>/dev/null || true
  echo "idle_rss: no window appeared: $(tail -5 "$home/out")" >&2
  exit 1
fi
sleep 1

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
own=$(rss_kib "$pid")
total=$own
for child in $(pgrep -P "$pid" || true); do
  total=$((total + $(rss_kib "$child")))
done
awk -v k="$own" 'BEGIN { printf "BENCH idle_rss %.1f MiB\n", k / 1024 }'
awk -v k="$total" 'BEGIN { printf "BENCH idle_rss_with_web_processes %.1f MiB\n", k / 1024 }'

"$closer" "$window"
wait "$pid"
