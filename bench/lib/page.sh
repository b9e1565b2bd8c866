# Sourced by the page benchmarks (not run on its own): one of them in
# Chromium against the benchmark build's headless runner and test COP server,
# the build folder that run-bench.sh hands over in BRELMOR_BUILD.
# shellcheck shell=bash

# shellcheck source=headless.sh
. "$(dirname "${BASH_SOURCE[0]}")/headless.sh"

# Stops with a message unless node, Chromium, the runner and the test COP
# server are there; then runs the page script in place of the shell.
#   run_page_bench <script name> <bench/*.mjs>
run_page_bench() {
  local name=$1 script=$2
  local build=${BRELMOR_BUILD:-build-release}
  local chromium=${BRELMOR_CHROMIUM:-/usr/bin/chromium}
  require_tools "$name" "$build/tools/brelmor_headless" node
  if [ ! -x "$build/tools/fake_cop_server" ]; then
    echo "$name: $build/tools/fake_cop_server is not built" >&2
    exit 1
  fi
  if [ ! -x "$chromium" ]; then
    echo "$name: $chromium is not installed" >&2
    exit 1
  fi
  BRELMOR_BINARY_DIR="$build" exec node "$script"
}
