#!/usr/bin/env bash
# Builds Quenvale with its tests and runs every test.
#   scripts/test.sh              warnings as errors, build/ folder
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/ folder; with clang
#                                the same build also holds the fuzz targets (scripts/fuzz.sh runs them)
#   QUENVALE_JOBS=2 scripts/test.sh   build and test with two jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"

build_dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  # Line tables are enough for the sanitizers' reports; each test program runs whole, since starting
  # an instrumented process per test case costs more than the tests.
  extra=(-DQUENVALE_SANITIZE=ON -DQUENVALE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1
         -DQUENVALE_TEST_EACH_CASE=OFF -DQUENVALE_DESKTOP_TESTS=OFF)
  clang=$("$PWD/scripts/clang.sh")
  if [ -n "$clang" ]; then
    extra+=(-DCMAKE_CXX_COMPILER="$clang" -DQUENVALE_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only)
  fi
  # A folder configured with another compiler cannot switch in place.
  wanted=${clang:-$(command -v c++)}
  if [ -f "$build_dir/CMakeCache.txt" ] &&
     ! grep -qxF -e "CMAKE_CXX_COMPILER:FILEPATH=$wanted" -e "CMAKE_CXX_COMPILER:STRING=$wanted" \
       "$build_dir/CMakeCache.txt"; then
    rm -rf "$build_dir"
  fi
  # The program tests turn leak detection on for themselves (tests/CMakeLists.txt).
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

jobs=${QUENVALE_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 900 -LE 'x11|desktop'
# The X11 tests and the desktop scenarios drive a real window manager, whose timing on a loaded machine is
# not ours: a test that fails is run once more, and fails the run only when it fails again. A failing
# desktop scenario leaves its screenshots and session logs in build/Testing/desktop-artifacts/.
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 -L x11 --repeat until-pass:2
if [ "${1:-}" != "--sanitize" ]; then
  ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 -L desktop --repeat until-pass:2
fi
