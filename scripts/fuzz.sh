#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on a copy of its seed corpus.
#   scripts/fuzz.sh                 20 seconds per target
#   FUZZ_SECONDS=300 scripts/fuzz.sh
# With a clang that can build the program (it needs std::source_location: clang 16 here), the targets use
# libFuzzer; without one they are built with the default compiler and only replay the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"

seconds=${FUZZ_SECONDS:-20}
build_dir=build-fuzz
compiler=()
libfuzzer=0
clang=$("$PWD/scripts/clang.sh")
if [ -n "$clang" ]; then
  libfuzzer=1
  # The sanitizer build of scripts/test.sh --sanitize holds the targets already when clang made it.
  if grep -qx "QUENVALE_FUZZ:BOOL=ON" build-asan/CMakeCache.txt 2>/dev/null &&
     grep -qxF -e "CMAKE_CXX_COMPILER:FILEPATH=$clang" -e "CMAKE_CXX_COMPILER:STRING=$clang" \
       build-asan/CMakeCache.txt 2>/dev/null; then
    build_dir=build-asan
  else
    compiler=(-DCMAKE_CXX_COMPILER="$clang")
    build_dir=build-fuzz-clang
  fi
fi

if [ "$build_dir" != build-asan ]; then
  cmake -S . -B "$build_dir" -G Ninja -DQUENVALE_FUZZ=ON -DQUENVALE_BENCHMARKS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler[@]}" >/dev/null
fi
targets=()
for src in fuzz/*Fuzzer.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$build_dir" -j "${QUENVALE_JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
for symbolizer in /usr/lib/llvm-16/bin/llvm-symbolizer /usr/bin/llvm-symbolizer; do
  if [ -x "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; break; fi
done
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  echo "== $target"
  seeds="fuzz/corpus/$target"
  if [ "$libfuzzer" = 1 ]; then
    mkdir -p "$work/$target" "$build_dir/fuzz-artifacts"
    "$build_dir/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build_dir/fuzz-artifacts/$target-" "$work/$target" "$seeds"
  else
    "$build_dir/fuzz/$target" "$seeds"
  fi
done
echo "fuzz: ${#targets[@]} targets ran"
