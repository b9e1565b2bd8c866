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
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-10s}
threads=2
connections=32
. "$(dirname "$0")/lib/headless.sh"
require_tools health_wrk "$runner" wrk nginx

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The client.
start_headless health_wrk "$runner"
body=$(curl -sf -H "x-brelmor-token: $token" "http://$address/api/health")
size=${#body}

# nginx on a free loopback port, one static file of the same size.
mkdir -p "$work/nginx/root/api" "$work/nginx/tmp"
head -c "$size" /dev/zero | tr '\0' 'x' >"$work/nginx/root/api/health"
# nginx's workers run as an unprivileged user: they must be able to read the file.
chmod a+rx "$work" "$work/nginx" "$work/nginx/root" "$work/nginx/root/api"
chmod a+r "$work/nginx/root/api/health"
nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp;
  proxy_temp_path $work/nginx/tmp;
  fastcgi_temp_path $work/nginx/tmp;
  uwsgi_temp_path $work/nginx/tmp;
  scgi_temp_path $work/nginx/tmp;
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/root;
  }
}
CONF
nginx -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
for _ in $(seq 1 100); do
  curl -sf "http://127.0.0.1:$nginx_port/api/health" >/dev/null && break
  sleep 0.05
done

# wrk's figures: requests/s, and the 99% line of --latency in ms.
run_wrk() {
  wrk -t"$threads" -c"$connections" -d"$duration" --latency "$@"
}

client_out=$(run_wrk -H "x-brelmor-token: $token" "http://$address/api/health")
echo "$client_out"
if echo "$client_out" | grep -q "Non-2xx"; then
  echo "health_wrk: the client refused requests" >&2
  exit 1
fi
client_rps=$(echo "$client_out" | awk '/^Requests\/sec:/ {print $2}')
client_p99=$(echo "$client_out" | awk '$1 == "99%" {print $2}' | to_ms)

nginx_out=$(run_wrk "http://127.0.0.1:$nginx_port/api/health")
echo "$nginx_out"
if echo "$nginx_out" | grep -q "Non-2xx"; then
  echo "health_wrk: nginx refused requests: $(tail -3 "$work/nginx/error.log")" >&2
  exit 1
fi
nginx_rps=$(echo "$nginx_out" | awk '/^Requests\/sec:/ {print $2}')

echo "BENCH health_rps $client_rps req/s"
echo "BENCH health_p99 $client_p99 ms"
echo "BENCH health_nginx_rps $nginx_rps req/s"
awk -v a="$client_rps" -v b="$nginx_rps" 'BEGIN { printf "BENCH health_vs_nginx %.2f ratio\n", a / b }'
