#!/bin/sh
# Builds the release preset and runs the benchmarks: prints the tables and
# writes the same figures to bench/results.json.  Extra arguments go to
# vurev_bench (for instance --reps=5, or --sections=micro,transfers).
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target vurev_bench -- -j2
cmake --build --preset release --target vurev_gateway_bench -- -j2 >/dev/null && build-release/vurev_gateway_bench
exec build-release/vurev_bench --json=bench/results.json "$@"
