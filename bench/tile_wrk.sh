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

client_out=$(wrk_run "http://$address/$tile" -H "x-brelmor-token: $token")
client_rps=$(wrk_rps "$client_out")
client_p99=$(wrk_p99_ms "$client_out")
nginx_out=$(wrk_run "http://127.0.0.1:$nginx_port/$tile")
nginx_rps=$(wrk_rps "$nginx_out")

echo "BENCH tile_hit_rps $client_rps req/s"
echo "BENCH tile_hit_p99 $client_p99 ms"
echo "BENCH tile_hit_nginx_rps $nginx_rps req/s"
awk -v a="$client_rps" -v b="$nginx_rps" 'BEGIN { printf "BENCH tile_hit_vs_nginx %.2f ratio\n", a / b }'
