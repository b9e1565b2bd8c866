#!/usr/bin/env bash
# The mission journal and the display of the missions in progress, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib/page.sh
run_page_bench page_missions bench/page_missions.mjs
