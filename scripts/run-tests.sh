#!/usr/bin/env bash
# Runs every test: ctest (unit and integration) and the process and browser
# tests under tests/e2e, side by side, and prints one summary line.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# Everything the tests start stays below a subreaper, daemons that detach
# themselves included: whatever is still running once they end is named,
# ended, and fails the run.
if [ -z "${BRELMOR_REAPED:-}" ] && [ -x "$build/tools/reap_leftovers" ]; then
  BRELMOR_REAPED=1 exec "$build/tools/reap_leftovers" bash "$0" "$@"
fi

# Run as root, the browser raises the priority of its own main, display and
# compositor threads; with several browsers at once they then starve the
# program under test and the unit tests running beside them, whose waits
# and time limits are real. Without the right to raise a priority, every
# process of the run shares the processors on equal terms.
if [ -z "${BRELMOR_EQUAL_PRIORITY:-}" ] && command -v setpriv >/dev/null 2>&1 &&
   setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice true 2>/dev/null; then
  BRELMOR_EQUAL_PRIORITY=1 exec setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice bash "$0" "$@"
fi
mkdir -p test-artifacts
export BRELMOR_BINARY_DIR="$PWD/$build"
export BRELMOR_ARTIFACTS="$PWD/test-artifacts"

# The processors this run may use (nproc follows taskset and cgroup limits).
cpus=$(nproc)

# How many e2e files run at once. A browser file needs about one processor
# while a page loads (the in-page style build and the map's software GL)
# and the program beside it; most of the rest of its time is spent waiting
# on a server, a timer or a window, which another file fills. So three for
# every four processors, at least two, and no more than the memory holds at
# about 1 GiB for a browser, its program and its test COP server.
e2e_jobs=${BRELMOR_E2E_JOBS:-}
# A count given by hand must be a whole number of at least one.
[[ "$e2e_jobs" =~ ^[1-9][0-9]*$ ]] || e2e_jobs=
if [ -z "$e2e_jobs" ]; then
  e2e_jobs=$(( cpus * 3 / 4 ))
  mem_gib=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo 2>/dev/null)
  if [ -n "$mem_gib" ] && [ "$mem_gib" -lt "$e2e_jobs" ]; then e2e_jobs=$mem_gib; fi
  if [ "$e2e_jobs" -lt 2 ]; then e2e_jobs=2; fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0; failed=0; status=0

# ctest runs beside the e2e files: its longest tests wait on the program's
# real timers (back-off, link time limits, heartbeat) and use little of the
# processors meanwhile. Its output is shown whole once it has ended.
(
  ctest --test-dir "$build" -j "$cpus" --output-on-failure --timeout 300 >"$work/ctest.log" 2>&1
  echo $? >"$work/ctest.rc"
) &
ctest_pid=$!

# The e2e files, longest first, so that none of the long ones starts last and
# runs alone at the end: by their times in the previous run of this build
# folder, and for a file without one (a fresh build, a new file), by size.
# Every file runs in a process and folders of its own: a private X server on
# a free display, the program and the test COP server on ports the system
# picks, no desktop bus or keyring, artifacts under names of its own. So any
# two may run at the same time.
durations="$build/e2e-durations"
shopt -s nullglob
files=(tests/e2e/*.test.mjs tests/e2e/*.test.js)
ordered=()
if [ ${#files[@]} -gt 0 ]; then
  mapfile -t ordered < <(
    for f in "${files[@]}"; do
      known=$(awk -v f="$f" '$2 == f { print $1 }' "$durations" 2>/dev/null | tail -n 1)
      # Unknown: after the known ones of over a minute, before the rest,
      # the larger file first.
      if [ -n "$known" ]; then echo "$known $f"; else echo "$(( 60 + $(wc -c <"$f") / 1000 )) $f"; fi
    done | sort -k1,1nr | awk '{ print $2 }')
fi

# Runs one e2e file with its output kept aside; shows the output whole once
# the file has ended, one file at a time; notes its time and its counts.
run_e2e_file() {
  local f=$1 out
  out="$work/$(basename "$f").log"
  local start=$SECONDS
  node --test "$f" >"$out" 2>&1
  local rc=$?
  {
    flock 9
    cat "$out"
    echo "$(( SECONDS - start )) $f" >>"$work/durations"
    echo "$rc $f" >>"$work/e2e-status"
  } 9>"$work/print.lock"
}

for f in "${ordered[@]}"; do
  while [ "$(jobs -rp | grep -cvx "$ctest_pid")" -ge "$e2e_jobs" ]; do wait -n; done
  run_e2e_file "$f" &
done
wait
ctest_rc=$(cat "$work/ctest.rc" 2>/dev/null || echo 1)

echo
cat "$work/ctest.log"
[ "$ctest_rc" -eq 0 ] || status=1
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$work/ctest.log" | tail -n 1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  nfail=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - nfail)); failed=$((failed + nfail))
elif [ "$ctest_rc" -ne 0 ]; then
  # ctest ended without its summary: the run failed, count it once.
  failed=$((failed + 1))
fi

if [ ${#ordered[@]} -gt 0 ]; then
  for f in "${ordered[@]}"; do
    log="$work/$(basename "$f").log"
    rc=$(awk -v f="$f" '$2 == f { print $1 }' "$work/e2e-status" 2>/dev/null)
    np=$(grep -E '^# pass [0-9]+' "$log" 2>/dev/null | tail -n 1 | awk '{print $3}')
    nf=$(grep -E '^# fail [0-9]+' "$log" 2>/dev/null | tail -n 1 | awk '{print $3}')
    # A test stopped by its time limit is reported as cancelled: it failed.
    nc=$(grep -E '^# cancelled [0-9]+' "$log" 2>/dev/null | tail -n 1 | awk '{print $3}')
    passed=$((passed + ${np:-0})); failed=$((failed + ${nf:-0} + ${nc:-0}))
    if [ "${rc:-1}" -ne 0 ]; then
      status=1
      # A file that failed without a failed test to show for it (node or the
      # file itself ended early) still counts once.
      if [ $(( ${nf:-0} + ${nc:-0} )) -eq 0 ]; then failed=$((failed + 1)); echo "$f ended with status ${rc:-unknown}"; fi
    fi
  done
  # The times of this run order the next one.
  # Replaced whole, so that a run stopped half-way leaves the former times.
  [ -s "$work/durations" ] && cp "$work/durations" "$durations.new" 2>/dev/null && mv -f "$durations.new" "$durations"
fi

echo
echo "${passed} passed, ${failed} failed"
exit $status
