#!/usr/bin/env bash
# One tracks refresh and render of the page with 1,000 tracks, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib/page.sh
run_page_bench page_refresh bench/page_refresh.mjs
