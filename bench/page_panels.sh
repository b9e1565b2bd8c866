#!/usr/bin/env bash
# Drawing of the aerodrome layer, of 500 chat messages and of 100 fleet
# cards, in Chromium against the program's own local server.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib/page.sh
run_page_bench page_panels bench/page_panels.mjs
