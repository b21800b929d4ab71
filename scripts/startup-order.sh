#!/usr/bin/env bash
# Lists the program's functions that a start runs, into cmake/StartupFunctions.txt, from which the release
# link places them next to each other: the start then faults in a few hundred kilobytes of the program's
# code instead of pages all over it. Rerun after large changes to the start; a stale list still links, it
# only groups less.
#   scripts/startup-order.sh          build/ as scripts/test.sh leaves it
# Runs the built program under callgrind on a private Xvfb with openbox and a tray: a start on an empty
# desktop, and one among a few windows followed by tiling, whose functions follow the start's.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
jobs=${QUENVALE_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DQUENVALE_WERROR=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$jobs" --target quenvale
program=$(realpath "$build_dir/quenvale")

display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1920x1080x24 -noreset >/dev/null 2>&1 &
pids+=($!)
sleep 1
DISPLAY=":$display" openbox >/dev/null 2>&1 &
pids+=($!)
sleep 0.5
DISPLAY=":$display" trayer >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# One run of the program under callgrind, with HOME of its own: profile.1 from its start until it has been
# idle for four seconds, profile.2 (with "tiling") four seconds after tiling is switched on.
profile() {
  local run="$work/$1"
  mkdir -p "$run/home"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_DATA_HOME="$run/home/.local/share" XDG_STATE_HOME="$run/home/.local/state" XDG_RUNTIME_DIR="$run" \
    QUENVALE_SOCKET="$run/s.sock" DISPLAY=":$display" \
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$run/profile" "$program" >"$run/log" 2>&1 &
  local program_pid=$!
  pids+=($program_pid)
  for _ in $(seq 1 1200); do [ -S "$run/s.sock" ] && break; sleep 0.05; done
  [ -S "$run/s.sock" ] || { echo "the program did not start; its output:" >&2; cat "$run/log" >&2; exit 1; }
  sleep 4
  callgrind_control -d "$program_pid" >/dev/null 2>&1
  if [ "${2:-}" = tiling ]; then
    python3 - "$run/s.sock" <<'PY'
import socket, sys
client = socket.socket(socket.AF_UNIX)
client.connect(sys.argv[1])
client.sendall(b'{"api":1,"cmd":"toggle-auto-tiling","args":{"enabled":true}}\n')
client.settimeout(10)
client.recv(65536)
PY
    sleep 4
    callgrind_control -d "$program_pid" >/dev/null 2>&1
  fi
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
}

# A start on an empty desktop, and one among a few windows that then tiles them.
profile empty
for client in "xterm -geometry 80x24+40+40" "xterm -geometry 80x24+600+300" "xclock" "xeyes"; do
  DISPLAY=":$display" $client >/dev/null 2>&1 &
  pids+=($!)
done
sleep 1
profile windows tiling

# The functions by the name callgrind gives (its recursion marks "'2", its "(below main)" and unnamed code
# left out), then every name at the same address: a constructor runs as its C1 alias of the C2 that names
# its section. Each function's section: ".text.NAME"; a cold part "NAME.cold" is in ".text.unlikely.NAME",
# and main and a file's static initialisation in ".text.startup.NAME".
nm --defined-only "$program" | awk '$2 ~ /^[tTwW]$/ { print $1, $3 }' >"$work/symbols"
sections() {
  callgrind_annotate --threshold=100 "$1" 2>/dev/null |
    awk -v program="[$program]" 'index($0, program) { sub(/^.*\?\?\?:/, ""); sub(/ \[.*$/, ""); print }' |
    sed "s/'[0-9]*\$//" | grep -v -e '^(' -e '^0x' |
    awk 'FNR == NR { address[$2] = $1; names[$1] = names[$1] " " $2; next }
         $0 in address { n = split(names[address[$0]], all, " "); for (i = 1; i <= n; i++) print all[i] }' \
      "$work/symbols" - |
    awk '/\.cold$/ { sub(/\.cold$/, ""); print ".text.unlikely." $0; next }
         /^_GLOBAL__sub_I_/ || /^main$/ { print ".text.startup." $0; next }
         { print ".text." $0 }' |
    LC_ALL=C sort -u
}
sections "$work/empty/profile.1" >"$work/start-empty"
sections "$work/windows/profile.1" | LC_ALL=C sort -u -m "$work/start-empty" - >"$work/start"
sections "$work/windows/profile.2" | LC_ALL=C comm -13 "$work/start" - >"$work/tiling"
cat "$work/start" "$work/tiling" >cmake/StartupFunctions.txt
echo "cmake/StartupFunctions.txt: $(wc -l <"$work/start") functions of the start, $(wc -l <"$work/tiling") of tiling"
