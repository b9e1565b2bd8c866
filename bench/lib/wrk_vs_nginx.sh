# Shared by the wrk benchmarks: the client's headless runner on a fresh
# folder, nginx (Debian's nginx-light) on another loopback port over a folder
# of static files, and wrk's figures. Source it, then:
#   wrk_setup NAME                 checks the tools, makes $work, cleans up at exit
#   wrk_start_runner               the runner on $work/client: sets $address, $token
#   wrk_start_nginx PATH           nginx serving $work/nginx/root: sets $nginx_port
#   wrk_compare NAME PATH          PATH on the client (session header) then on
#                                  nginx: BENCH NAME_rps, NAME_p99,
#                                  NAME_nginx_rps and NAME_vs_nginx
build=${BRELMOR_BUILD:-build-release}
runner="$build/tools/brelmor_headless"
duration=${BRELMOR_WRK_DURATION:-10s}
pids=()

# shellcheck source=headless.sh
. "$(dirname "${BASH_SOURCE[0]}")/headless.sh"

wrk_setup() {
  bench_name=$1
  require_tools "$bench_name" "$runner" wrk nginx
  bench_workdir
  mkdir -p "$work/client" "$work/nginx/root" "$work/nginx/tmp"
}

wrk_start_runner() { start_headless "$bench_name" "$runner"; }

# $1: a path under the root that must answer before the benchmark starts.
wrk_start_nginx() {
  # nginx's workers run as an unprivileged user: they must be able to read the files.
  chmod -R a+rX "$work/nginx/root"
  chmod a+rx "$work" "$work/nginx"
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
    curl -sf "http://127.0.0.1:$nginx_port$1" >/dev/null && break
    sleep 0.05
  done
}

wrk_run() {
  local url=$1
  shift
  local out
  out=$(wrk -t2 -c32 -d"$duration" --latency "$@" "$url")
  echo "$out" >&2
  if echo "$out" | grep -q "Non-2xx"; then
    echo "$bench_name: $url refused requests" >&2
    exit 1
  fi
  echo "$out"
}

wrk_rps() { echo "$1" | awk '/^Requests\/sec:/ {print $2}'; }

# The 99% line of --latency, in ms.
wrk_p99_ms() {
  echo "$1" | awk '$1 == "99%" {print $2}' | to_ms
}

wrk_compare() {
  local name=$1 route=$2
  local client_out nginx_out client_rps client_p99 nginx_rps
  client_out=$(wrk_run "http://$address$route" -H "x-brelmor-token: $token")
  client_rps=$(wrk_rps "$client_out")
  client_p99=$(wrk_p99_ms "$client_out")
  nginx_out=$(wrk_run "http://127.0.0.1:$nginx_port$route")
  nginx_rps=$(wrk_rps "$nginx_out")
  echo "BENCH ${name}_rps $client_rps req/s"
  echo "BENCH ${name}_p99 $client_p99 ms"
  echo "BENCH ${name}_nginx_rps $nginx_rps req/s"
  awk -v a="$client_rps" -v b="$nginx_rps" -v n="$name" 'BEGIN { printf "BENCH %s_vs_nginx %.2f ratio\n", n, a / b }'
}
