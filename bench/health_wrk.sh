#!/usr/bin/env bash
# Requests per second and 99th-percentile latency of GET /api/health on the
# client's own local server (the headless runner, guard included, session
# secret as header), over loopback with wrk for 10 s; then the same wrk run
# against nginx (Debian's nginx-light) on another loopback port serving a
# static file of the same size, and the ratio of the two rates.
#   BENCH health_rps <req/s> req/s
#   BENCH health_p99 <ms> ms
#   BENCH health_nginx_rps <req/s> req/s
#   BENCH health_vs_nginx <ratio> ratio
set -euo pipefail
# shellcheck source=lib/wrk_vs_nginx.sh
source "$(dirname "$0")/lib/wrk_vs_nginx.sh"
wrk_setup health_wrk
wrk_start_runner
body=$(curl -sf -H "x-brelmor-token: $token" "http://$address/api/health")
mkdir -p "$work/nginx/root/api"
head -c "${#body}" /dev/zero | tr '\0' 'x' >"$work/nginx/root/api/health"
wrk_start_nginx /api/health

wrk_compare health "/api/health"
