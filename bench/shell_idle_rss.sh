#!/usr/bin/env bash
# Resident memory of the desktop shell one second after its window is shown,
# under a private X server. The shell runs with the stand-in start-up of
# tools/shell_probe (a tiny loopback responder), so the figure is the shell's
# own: GTK, the web view and its page, without the client's state.
#   BENCH shell_idle_rss <MiB>                      the shell's process
#   BENCH shell_idle_rss_with_web_processes <MiB>   plus WebKit's helper processes
set -euo pipefail
# shellcheck source=lib/window_rss.sh
source "$(dirname "$0")/lib/window_rss.sh"
build=${BRELMOR_BUILD:-build-release}
probe="$build/tools/shell_probe"
closer="$build/tools/x_close_window"
require_built shell_idle_rss "$probe" "$closer"
in_xvfb "$0" "$@"

make_home
env -i PATH="$PATH" DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$home" XDG_CONFIG_HOME="$home/cfg" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" LANG=C.UTF-8 NO_COLOR=1 SHELL_PROBE_RECORD="$home/record" \
  "$probe" >/dev/null 2>&1 &
pid=$!

page_asked() { grep -q '^GET / ' "$home/record" 2>/dev/null; }
wait_for_window shell_idle_rss page_asked
report_rss_and_close shell_idle_rss "$closer"
