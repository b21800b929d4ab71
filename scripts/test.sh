#!/usr/bin/env bash
# Builds Quenvale with its tests and runs every test.
#   scripts/test.sh              warnings as errors, build/ folder
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/ folder
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"

build_dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  extra=(-DQUENVALE_SANITIZE=ON -DQUENVALE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300
