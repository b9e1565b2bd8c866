#!/usr/bin/env bash
# Resident memory of the real program one second after its window is shown
# and its page served, under a private X server, on a fresh settings folder.
#   BENCH idle_rss <MiB> MiB                       the program's process
#   BENCH idle_rss_with_web_processes <MiB> MiB    plus WebKit's helper processes
set -euo pipefail
# shellcheck source=lib/window_rss.sh
source "$(dirname "$0")/lib/window_rss.sh"
build=${BRELMOR_BUILD:-build-release}
program="$build/src/main/brelmor"
closer="$build/tools/x_close_window"
require_built idle_rss "$program" "$closer"
in_xvfb "$0" "$@"

make_home
# Each answered request is a debug line of the log: GET / tells that the page was served.
env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" XDG_CONFIG_HOME="$home/cfg" \
  XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" LANG=C.UTF-8 NO_COLOR=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus" BRELMOR_LOG='info,brelmor_client::http=debug' \
  "$program" >"$home/out" 2>&1 &
pid=$!

page_served() { grep -q 'method=GET path=/ status=200' "$home/out" 2>/dev/null; }
last_output() { tail -5 "$home/out"; }
wait_for_window idle_rss page_served last_output
report_rss_and_close idle_rss "$closer"
