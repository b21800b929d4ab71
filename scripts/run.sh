#!/usr/bin/env bash
# Builds Quenvale and runs it. Arguments and environment pass through to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)" --target quenvale
# Until a real desktop backend is picked, run on the simulated desktop with the demo scenario.
export QUENVALE_PLATFORM="${QUENVALE_PLATFORM:-sim}"
if [ "$QUENVALE_PLATFORM" = sim ]; then
  export QUENVALE_SIM_SCENARIO="${QUENVALE_SIM_SCENARIO:-$PWD/share/scenarios/demo.json}"
fi
exec build/quenvale "$@"
