#!/usr/bin/env bash
# Builds Quenvale and runs it. Arguments and environment pass through to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/setup.sh"
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${QUENVALE_JOBS:-$(nproc)}" --target quenvale
# The X11 desktop when there is a display, else the simulated desktop with the demo scenario.
if [ -z "${QUENVALE_PLATFORM:-}" ]; then
  if [ -n "${DISPLAY:-}" ]; then export QUENVALE_PLATFORM=x11; else export QUENVALE_PLATFORM=sim; fi
fi
if [ "$QUENVALE_PLATFORM" = sim ]; then
  export QUENVALE_SIM_SCENARIO="${QUENVALE_SIM_SCENARIO:-$PWD/share/scenarios/demo.json}"
fi
exec build/quenvale "$@"
