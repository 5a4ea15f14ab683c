#!/bin/bash
# Runs every fuzz target of a fuzz build for a short while; a crash fails the run.
# Usage: run.sh BUILD_DIR SECONDS
set -euo pipefail
dir=$1; secs=${2:-30}
status=0
for bin in "$dir"/tests/fuzz/fuzz_*; do
  [ -f "$bin" ] && [ -x "$bin" ] || continue  # not the build folders beside them
  name=$(basename "$bin")
  corpus=$(mktemp -d)
  seeds="$(dirname "$0")/corpus/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${secs}s"
  if ! "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1; then
    tail -40 "$corpus.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$corpus.log" | tail -2 || true
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
