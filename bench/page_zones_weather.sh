#!/usr/bin/env bash
# Zone and weather drawing of the page, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/page_zones_weather.mjs
