#!/usr/bin/env bash
# Regenerates the README's screenshots in docs/: runs the desktop scenarios that take them (the built
# program on Xvfb with openbox and a tray) and writes each one downscaled and reduced to 256 colours.
#   scripts/screenshots.sh            build/ as scripts/test.sh leaves it
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
shots="$build_dir/Testing/desktop-artifacts/screenshots"
jobs=${QUENVALE_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$jobs" --target quenvale quenvale_desktop_tests quenvale_x11_test_client
rm -rf "$shots"
# A scenario that fails still leaves the pictures it took; the ones it did not take are missing below.
ctest --test-dir "$build_dir" -j "$jobs" --timeout 300 -L desktop >/dev/null || true

mkdir -p docs
shopt -s nullglob
taken=("$shots"/*.png)
if [ ${#taken[@]} -eq 0 ]; then
  echo "no screenshots were taken" >&2
  exit 1
fi
for shot in "${taken[@]}"; do
  name=$(basename "$shot")
  # 960 pixels wide at most; 256 colours keep the panels' flat colours and text sharp at a fraction of
  # the size.
  convert "$shot" -resize '960x960>' -strip -dither None -colors 256 "PNG8:docs/$name"
  echo "docs/$name $(du -k "docs/$name" | cut -f1) KiB"
done
