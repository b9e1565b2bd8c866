#!/usr/bin/env bash
# Resident memory of the desktop shell one second after its window is shown,
# under a private X server. The shell runs with the stand-in start-up of
# tools/shell_probe (a tiny loopback responder), so the figure is the shell's
# own: GTK, the web view and its page, without the client's state.
#   BENCH shell_idle_rss <MiB>                      the shell's process
#   BENCH shell_idle_rss_with_web_processes <MiB>   plus WebKit's helper processes
set -euo pipefail
build=${BRELMOR_BUILD:-build-release}
probe="$build/tools/shell_probe"
closer="$build/tools/x_close_window"
if [ ! -x "$probe" ] || [ ! -x "$closer" ]; then
  echo "shell_idle_rss: $probe is not built" >&2
  exit 1
fi
if [ -z "${BRELMOR_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env BRELMOR_IN_XVFB=1 bash "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" LANG=C.UTF-8 NO_COLOR=1 SHELL_PROBE_RECORD="$home/record" \
  "$probe" >/dev/null 2>&1 &
pid=$!

window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)
  if [ -n "$window" ] && grep -q '^GET / ' "$home/record" 2>/dev/null; then break; fi
  window=
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$pid" 2>/dev/null || true
  echo "shell_idle_rss: no window appeared" >&2
  exit 1
fi
sleep 1

rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
own=$(rss_kib "$pid")
total=$own
for child in $(pgrep -P "$pid" || true); do
  total=$((total + $(rss_kib "$child")))
done
awk -v k="$own" 'BEGIN { printf "BENCH shell_idle_rss %.1f MiB\n", k / 1024 }'
awk -v k="$total" 'BEGIN { printf "BENCH shell_idle_rss_with_web_processes %.1f MiB\n", k / 1024 }'

"$closer" "$window"
wait "$pid"
