#!/usr/bin/env bash
# The mission journal and the display of the missions in progress, in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/page_missions.mjs
