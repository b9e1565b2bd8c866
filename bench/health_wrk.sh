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
for tool in wrk nginx; do
  if ! command -v "$tool" >/dev/null; then
    echo "health_wrk: $tool is not installed" >&2
    exit 1
  fi
done
if [ ! -x "$runner" ]; then
  echo "health_wrk: $runner is not built" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The client.
BRELMOR_LOG=off HOME="$work" "$runner" "$work/client/brelmor-client.json" >"$work/runner.out" 2>"$work/runner.err" &
pids+=($!)
address=
for _ in $(seq 1 200); do
  address=$(grep -m1 -E '^127\.0\.0\.1:[0-9]+$' "$work/runner.out" || true)
  [ -n "$address" ] && break
  sleep 0.05
done
if [ -z "$address" ]; then
  echo "health_wrk: the headless runner gave no address: $(cat "$work/runner.err")" >&2
  exit 1
fi
token=$(sed -E 's/.*"token":"([0-9a-f]+)".*/\1/' "$work/client/brelmor-session.json")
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
to_ms() {
  awk '{ v=$1; if (v ~ /us$/) { sub(/us$/,"",v); print v/1000 } else if (v ~ /ms$/) { sub(/ms$/,"",v); print v } else if (v ~ /s$/) { sub(/s$/,"",v); print v*1000 } }'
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
