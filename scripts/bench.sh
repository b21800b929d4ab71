#!/usr/bin/env bash
# Runs every benchmark program once, briefly (CI), or with the given Google Benchmark flags.
#   scripts/bench.sh                       short run of all benchmarks in build/bench
#   scripts/bench.sh --benchmark_min_time=1s
set -euo pipefail
cd "$(dirname "$0")/.."

flags=("$@")
if [ ${#flags[@]} -eq 0 ]; then flags=(--benchmark_min_time=0.01); fi
shopt -s nullglob
ran=0
for b in build/bench/*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    echo "== $(basename "$b")"
    "$b" "${flags[@]}"
    ran=$((ran + 1))
  fi
done
echo "bench: $ran programs"
