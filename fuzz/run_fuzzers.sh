#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from its seed corpus and fails on any crash, hang,
# leak or sanitizer report. Usage: fuzz/run_fuzzers.sh [SECONDS_EACH] [BUILD_FOLDER] [WORKERS]
# With more than one worker, libFuzzer's fork mode runs that many fuzzing processes a target.
# New inputs go to a scratch corpus, so the seeds in the repository stay as they are; the inputs
# that fail (crash-*, leak-*, timeout-*) are kept in fuzz/ (which .gitignore leaves out), or in
# FUZZ_ARTIFACTS when that names a folder, and their paths printed, so that a failure found
# after an hour can be run again.
set -uo pipefail
seconds=${1:-60}
build=${2:-build/fuzz}
workers=${3:-1}
fork=()
[ "$workers" -gt 1 ] && fork=(-fork="$workers")
here=$(cd "$(dirname "$0")" && pwd)
artifacts=${FUZZ_ARTIFACTS:-$here}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in read_integers read_floats file_mode; do
  mkdir -p "$scratch/$target"
  log="$scratch/$target.log"
  touch "$scratch/$target.start"
  (cd "$scratch" && "$OLDPWD/$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "${fork[@]}" "$scratch/$target" "$here/corpus/$target" \
      >"$log" 2>&1)
  status=$?
  runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  # fork mode gives no final stats; its last progress line ("#N: cov: ...") holds the count
  [ -z "$runs" ] && runs=$(grep -oE '^#[0-9]+:' "$log" | tail -n 1 | grep -oE '[0-9]+')
  found=$(find "$artifacts" -maxdepth 1 -newer "$scratch/$target.start" \
               \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \) | sort)
  echo "fuzz $target: ${runs:-0} executions in ${seconds} s, exit status $status, $(grep -c . <<<"$found") failing inputs"
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log"
    for input in $found; do
      echo "failing input of $target kept: $input (run again: $build/fuzz/${target}_fuzz $input)"
      od -c "$input" | head -20
    done
  fi
done
exit $failed
