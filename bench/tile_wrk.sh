#!/usr/bin/env bash
# A cached map tile of 20 KB through the client's tile route (the headless
# runner, guard included, answered from its disk cache) against nginx serving
# the same file from another loopback port, with wrk for 10 s each.
#   BENCH tile_hit_rps <req/s> req/s
#   BENCH tile_hit_p99 <ms> ms
#   BENCH tile_hit_nginx_rps <req/s> req/s
#   BENCH tile_hit_vs_nginx <ratio> ratio
set -euo pipefail
# shellcheck source=lib/wrk_vs_nginx.sh
source "$(dirname "$0")/lib/wrk_vs_nginx.sh"
wrk_setup tile_wrk
tile=api/v1/tiles/osm/10/511/340
mkdir -p "$(dirname "$work/client/tiles/osm/10/511/340")" "$(dirname "$work/nginx/root/$tile")"
{ printf '\x89PNG\r\n\x1a\n'; head -c 20472 /dev/urandom; } >"$work/client/tiles/osm/10/511/340"
cp "$work/client/tiles/osm/10/511/340" "$work/nginx/root/$tile"
wrk_start_runner
wrk_start_nginx "/$tile"

wrk_compare tile_hit "/$tile"
