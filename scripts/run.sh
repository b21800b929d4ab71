#!/usr/bin/env bash
# Builds Quenvale and runs it. Arguments and environment pass through to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target quenvale
exec build/quenvale "$@"
