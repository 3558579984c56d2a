#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and runs every one of them.
# Extra arguments go to each Google Benchmark binary (e.g. --benchmark_filter=Tx2).
set -euo pipefail
cd "$(dirname "$0")/.."
./setup.sh --bench
for b in build-bench/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
