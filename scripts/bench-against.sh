#!/usr/bin/env bash
# Runs the program benchmark with another commit's build of the program beside this one, in the same
# rounds, and prints the ratios (`cpu_vs_baseline`).
#   scripts/bench-against.sh COMMIT                      BM_RetileMany at 80 and 200 windows
#   scripts/bench-against.sh COMMIT --benchmark_filter=BM_RetileMany/80
# The other commit's program is built once into build-baseline/<commit>/.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=${1:?usage: scripts/bench-against.sh COMMIT [benchmark flags]}
shift
flags=("$@")
if [ ${#flags[@]} -eq 0 ]; then flags=(--benchmark_filter=BM_RetileMany); fi
export QUENVALE_BENCH_RETILE_COUNTS=${QUENVALE_BENCH_RETILE_COUNTS:-80,200}

"$PWD/scripts/setup.sh"
sha=$(git rev-parse --short "$commit^{commit}")
base=$PWD/build-baseline/$sha
if [ ! -x "$base/build/quenvale" ]; then
  rm -rf "$base"
  mkdir -p "$base/source"
  git archive "$sha" | tar -x -C "$base/source"
  cmake -S "$base/source" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENVALE_BENCHMARKS=OFF >/dev/null
  cmake --build "$base/build" --target quenvale
fi
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target ProgramOnX11Bench
QUENVALE_BENCH_BASELINE_PROGRAM=$base/build/quenvale build/bench/ProgramOnX11Bench "${flags[@]}"
