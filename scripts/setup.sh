#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quenvale needs.
# Idempotent: when every package is already present it returns without touching apt.
set -euo pipefail

packages=(
  # toolchain
  cmake g++ make ninja-build pkg-config clang libclang-rt-14-dev lld
  # fuzzing: clang 16 builds std::source_location, which clang 14 cannot
  clang-16 libclang-rt-16-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  nlohmann-json3-dev libicu-dev libfmt-dev libplist-dev uuid-dev
  # Qt 6 (views, tray, production loop), and its own texts in French
  qt6-base-dev qt6-translations-l10n
  # X11 backend
  libx11-dev libxi-dev libxrandr-dev libxtst-dev libxres-dev libxext-dev libxfixes-dev libxkbcommon-dev
  # the toolkit's own events of our windows, read in the X11 backend
  libxcb1-dev libxcb-xinput-dev libx11-xcb-dev
  # windows' processes and the monitors asked with a bound on the wait, as XCB requests
  libxcb-res0-dev libxcb-randr0-dev
  # program tests: the automation client, and gio, which starts a desktop entry as a desktop does
  python3 libglib2.0-bin
  # X11 end-to-end tests: a display, a window manager, a tray, a compositor, clients and screenshots
  xvfb xauth openbox x11-utils x11-xserver-utils x11-xkb-utils xdotool trayer xcompmgr xterm x11-apps
  imagemagick fonts-dejavu-core
  # the desktop tests' second and third window managers; mutter composites as GNOME's does
  metacity mutter
  # fluxbox, whose key bindings and "Reconfigure" the README's advice on freeing keys was checked against
  fluxbox
  # the X11 backend opens web addresses (the support page) with the desktop's opener
  xdg-utils
  # the start-up function order (scripts/startup-order.sh) comes from a callgrind profile
  valgrind
  # faster rebuilds, and the Debian package with the checks of its desktop entry and icon
  ccache dpkg-dev file desktop-file-utils librsvg2-bin
  # the X requests a run sends, request by request, for looking into round trips
  xtrace
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
