#!/usr/bin/env bash
# Builds Quenvale and installs the program, its desktop entry and its icon under a prefix, or removes them.
#   scripts/install.sh                        ~/.local without root, /usr/local as root
#   scripts/install.sh --prefix DIR           another prefix
#   scripts/install.sh --uninstall [--prefix DIR]
#   QUENVALE_JOBS=2 scripts/install.sh        build with two jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "Usage: scripts/install.sh [--prefix DIR] [--uninstall]" >&2; exit 2; }

prefix=""
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || usage; prefix="$2"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --uninstall) uninstall=1; shift ;;
    *) usage ;;
  esac
done
if [ -z "$prefix" ]; then
  if [ "$(id -u)" -eq 0 ]; then prefix=/usr/local; else prefix="$HOME/.local"; fi
fi
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac

# What the install puts in place, relative to the prefix (cmake/QuenvaleInstall.cmake).
installed=(bin/quenvale share/applications/com.vesk.quenvale.desktop
           share/icons/hicolor/scalable/apps/com.vesk.quenvale.svg)

# Desktops watch the applications folder themselves; an icon cache that exists would hide a new icon.
refresh_icon_cache() {
  if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/icon-theme.cache" ]; then
    gtk-update-icon-cache -q -f -t "$prefix/share/icons/hicolor" 2>/dev/null || true
  fi
}

if [ "$uninstall" -eq 1 ]; then
  for f in "${installed[@]}"; do
    if [ -e "$prefix/$f" ] || [ -L "$prefix/$f" ]; then rm -f "$prefix/$f"; echo "removed $prefix/$f"; fi
  done
  # A start at login that names the removed program would fail at every login.
  entry="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/com.vesk.quenvale.desktop"
  if [ -f "$entry" ] && grep -qxF -e "Exec=$prefix/bin/quenvale" -e "Exec=\"$prefix/bin/quenvale\"" "$entry"; then
    rm -f "$entry"
    echo "removed $entry (start at login)"
  fi
  refresh_icon_cache
  echo "Settings and data stay in ${XDG_CONFIG_HOME:-$HOME/.config}/Quenvale and ${XDG_DATA_HOME:-$HOME/.local/share}/Quenvale."
  exit 0
fi

"$PWD/scripts/setup.sh"
cmake -S . -B build -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "${QUENVALE_JOBS:-$(nproc)}" --target quenvale
cmake --install build --prefix "$prefix" >/dev/null
for f in "${installed[@]}"; do echo "installed $prefix/$f"; done
refresh_icon_cache
# Desktops list menu entries of the user's data folder and of XDG_DATA_DIRS only.
in_menu=no
IFS=: read -ra data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for d in "${XDG_DATA_HOME:-$HOME/.local/share}" "${data_dirs[@]}"; do
  if [ "${d%/}" = "${prefix%/}/share" ]; then in_menu=yes; fi
done
if [ "$in_menu" = no ]; then
  echo "note: $prefix/share is not in XDG_DATA_DIRS, so desktop menus do not list Quenvale; start it as $prefix/bin/quenvale"
fi
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) if [ "$in_menu" = yes ]; then
       echo "note: $prefix/bin is not on PATH; start Quenvale from the desktop's menu or as $prefix/bin/quenvale"
     fi ;;
esac
