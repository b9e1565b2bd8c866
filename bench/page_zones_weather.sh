#!/usr/bin/env bash
# Zone and weather drawing of the page, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib/page.sh
run_page_bench page_zones_weather bench/page_zones_weather.mjs
