#!/usr/bin/env bash
# One tracks refresh and render of the page with 1,000 tracks, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/page_refresh.mjs
