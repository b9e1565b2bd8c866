#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time; any crash or sanitizer
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-60}
shopt -s nullglob
status=0
for f in "$build"/fuzz/*_fuzz; do
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/${name%_fuzz}" ] && seeds=("fuzz/seeds/${name%_fuzz}")
  echo "== $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -rss_limit_mb=4096 -max_len=4194304 \
       -artifact_prefix="$build/" "$corpus" "${seeds[@]}" 2>&1 | tail -n 5; then
    status=1
  fi
done
exit $status
