# Sourced by the benchmarks of the relay (not run on its own), after
# headless.sh: the test COP server as a process on 127.0.0.1, and the
# headless runner logged in to it on $work/client.
# shellcheck disable=SC2154

# Starts the test COP server; appends its process to $pids and sets $cop_url,
# $cop_ws and $cop_control.
#   start_fake_cop <script name> <build>
start_fake_cop() {
  local name=$1 build=$2 line
  if [ ! -x "$build/tools/fake_cop_server" ]; then
    echo "$name: the test COP server is not built" >&2
    exit 1
  fi
  start_for_line "$name" "the test COP server" cop '^\{' "$build/tools/fake_cop_server"
  line=$started_line
  cop_url=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["url"])' "$line")
  cop_ws=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ws_url"])' "$line")
  cop_control=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["control"])' "$line")
}

# The bearer of the test server's own account.
cop_token='jt+&=% 1/x?y'

# Starts the runner on settings that name the test server, gives it the
# account's password through the local API and waits for the login.
#   start_logged_in <script name> <runner>
start_logged_in() {
  local name=$1 runner=$2
  mkdir -p "$work/client"
  cat >"$work/client/brelmor-client.json" <<JSON
{
  "client_id": "CLI-0b3e4c",
  "vessel_name": "Vedette Iroise",
  "callsign": "IROISE",
  "server_url": "$cop_url",
  "ws_url": "$cop_ws",
  "gps_source": "simulation",
  "gps_baudrate": 4800,
  "ais_source": "simulation",
  "ais_baudrate": 38400,
  "offline_mode": false,
  "username": "operateur",
  "record_nmea": false
}
JSON
  chmod 600 "$work/client/brelmor-client.json"
  start_headless "$name" "$runner"
  local held
  held=$(curl -sf -H "x-brelmor-token: $token" "http://$address/api/config")
  python3 -c 'import json,sys; c=json.loads(sys.argv[1]); c["password"]="mot de passe"; print(json.dumps(c))' "$held" |
    curl -sf -o /dev/null -H "x-brelmor-token: $token" -H 'Content-Type: application/json' --data-binary @- \
      "http://$address/api/config"
  for _ in $(seq 1 400); do
    if curl -sf -H "x-brelmor-token: $token" "http://$address/api/account" | grep -q '"username":"operateur"'; then
      return 0
    fi
    sleep 0.05
  done
  echo "$name: no login to the test COP server: $(tail -n 20 "$work/runner.err")" >&2
  exit 1
}
