#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus and fails on any crash, hang,
# leak or sanitizer report. Usage: fuzz/run_fuzzers.sh [SECONDS_EACH] [BUILD_FOLDER] [WORKERS]
# With more than one worker, libFuzzer's fork mode runs that many fuzzing processes a target.
# New inputs go to a scratch corpus, so the seeds in the repository stay as they are.
set -uo pipefail
seconds=${1:-60}
build=${2:-build/fuzz}
workers=${3:-1}
fork=()
[ "$workers" -gt 1 ] && fork=(-fork="$workers")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in read_integers read_floats file_mode; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  (cd "$scratch" && "$OLDPWD/$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "${fork[@]}" "$scratch/$target" "$here/corpus/$target" >"$log" 2>&1)
  status=$?
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  # fork mode gives no final stats; its last progress line ("#N: cov: ...") holds the count
  [ -z "$runs" ] && runs=$(grep -oE '^#[0-9]+:' "$log" | tail -n 1 | grep -oE '[0-9]+')
  crashes=$(find "$scratch" -maxdepth 1 -name 'crash-*' -o -maxdepth 1 -name 'leak-*' -o -maxdepth 1 -name 'timeout-*' | wc -l)
  echo "fuzz $target: ${runs:-0} executions in ${seconds} s, exit status $status, $crashes failing inputs"
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log"
    for input in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-*; do
      [ -f "$input" ] && { echo "failing input $(basename "$input"):"; od -c "$input" | head -20; }
    done
  fi
done
exit $failed
