#!/bin/sh
# A cuda build run where no GPU answers must say so and exit 1, not print a verdict.
# On a machine without the driver the runtime's message is "CUDA driver version is
# insufficient for CUDA runtime version"; with a driver but no GPU it names that instead.
# Usage: expect_device_error.sh OSTREL
output=$("$1" 2>/dev/null)
status=$?
printf 'exit status %s, standard output:\n%s\n' "$status" "$output"
[ "$status" -eq 1 ] || { echo "expected exit status 1"; exit 1; }
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || { echo "expected exactly one line"; exit 1; }
case "$output" in
  "Device error in cudaMalloc: "?*) exit 0 ;;
  *) echo "expected the device error line of the first cudaMalloc"; exit 1 ;;
esac
