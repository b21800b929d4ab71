#!/usr/bin/env bash
# Installs the built program under a scratch prefix as `cmake --install` does, starts it from its desktop
# entry as a desktop would, and removes it again with the install script.
# Usage: install_tests.sh <build dir> <source dir>
set -uo pipefail
build="$1"
src="$2"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QUENVALE_PLATFORM=sim
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# A prefix with a space: the entry's Exec must quote it.
prefix="$work/pre fix"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "install status" "$?" 0
bin="$prefix/bin/quenvale"
entry="$prefix/share/applications/com.vesk.quenvale.desktop"
icon="$prefix/share/icons/hicolor/scalable/apps/com.vesk.quenvale.svg"
check "program installed" "$([ -x "$bin" ] && echo yes)" yes
check "icon installed" "$([ -f "$icon" ] && echo yes)" yes
check "entry Exec" "$(grep '^Exec=' "$entry")" "Exec=\"$bin\""
check "entry TryExec" "$(grep '^TryExec=' "$entry")" "TryExec=$bin"
check "entry Icon" "$(grep '^Icon=' "$entry")" "Icon=com.vesk.quenvale"
if command -v desktop-file-validate >/dev/null; then
  check "entry validates" "$(desktop-file-validate "$entry" 2>&1)" ""
fi
check "installed program runs" "$("$bin" --version | cut -d' ' -f1)" quenvale

# A desktop starts the program from its entry: the installed program then answers on its socket.
if command -v gio >/dev/null; then
  sock="$work/q.sock"
  QUENVALE_SOCKET="$sock" QUENVALE_SIM_SCENARIO="$src/share/scenarios/demo.json" \
    gio launch "$entry" >"$work/launch.out" 2>&1
  check "launch status" "$?" 0
  for _ in $(seq 200); do [ -S "$sock" ] && break; sleep 0.05; done
  # The started process is the one whose executable is the installed program.
  for _ in $(seq 100); do
    for p in /proc/[0-9]*; do
      if [ "$(readlink "$p/exe" 2>/dev/null)" = "$bin" ]; then pid=${p#/proc/}; break 2; fi
    done
    sleep 0.05
  done
  check "launched process found" "$([ -n "$pid" ] && echo yes)" yes
  reply=$(python3 - "$sock" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
try:
    s.connect(sys.argv[1])
except OSError:
    print("no socket"); sys.exit(0)
s.settimeout(10)
s.sendall(b'{"api":1,"cmd":"ping"}\n')
data = b""
while not data.endswith(b"\n"):
    chunk = s.recv(4096)
    if not chunk:
        break
    data += chunk
print(data.decode().strip())
PY
)
  contains "launched program answers" "$reply" '{"ok":true,"api":1,"cmd":"ping",'
  if [ -n "$pid" ]; then
    kill -TERM "$pid"
    for _ in $(seq 200); do [ -e "/proc/$pid" ] || break; sleep 0.05; done
    check "launched program stopped" "$([ -e "/proc/$pid" ] && echo running || echo stopped)" stopped
    pid=""
  fi
fi

# Uninstalling removes every installed file and a start at login that names the removed program, and
# keeps one that names another.
mkdir -p "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nType=Application\nName=Quenvale\nExec="%s"\n' "$bin" \
  >"$XDG_CONFIG_HOME/autostart/com.vesk.quenvale.desktop"
"$src/scripts/install.sh" --uninstall --prefix "$prefix" >"$work/uninstall.out"
check "uninstall status" "$?" 0
check "files left in the prefix" "$(find "$prefix" -type f | wc -l)" 0
check "login entry of the removed program" \
  "$([ -e "$XDG_CONFIG_HOME/autostart/com.vesk.quenvale.desktop" ] && echo kept || echo removed)" removed
cmake --install "$build" --prefix "$prefix" >/dev/null
printf '[Desktop Entry]\nType=Application\nName=Quenvale\nExec=/usr/bin/quenvale\n' \
  >"$XDG_CONFIG_HOME/autostart/com.vesk.quenvale.desktop"
"$src/scripts/install.sh" --uninstall --prefix "$prefix" >/dev/null
check "login entry of another copy" \
  "$([ -e "$XDG_CONFIG_HOME/autostart/com.vesk.quenvale.desktop" ] && echo kept || echo removed)" kept
"$src/scripts/install.sh" --bogus >/dev/null 2>&1
check "install script refuses an unknown argument" "$?" 2

finish_checks
