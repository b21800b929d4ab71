#!/usr/bin/env bash
# Runs the built program on the simulated desktop and checks how it starts, stops and refuses bad scenarios.
# Usage: program_tests.sh <quenvale binary> <source dir>
set -uo pipefail
bin="$1"
src="$2"
work=$(mktemp -d)
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QUENVALE_PLATFORM=sim
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# Starts the program, waits for its start line, sends the signal and leaves the exit status in $status.
run_until_started_then() {
  rm -f "$work/err"  # the wait must not see the previous run's start line
  "$bin" 2>"$work/err" &
  local pid=$!
  for _ in $(seq 200); do grep -qs started "$work/err" && break; sleep 0.05; done
  kill -"$1" "$pid"
  wait "$pid"
  status=$?
}

# Starts on the demo scenario and exits 0 on SIGTERM and on SIGINT.
for sig in TERM INT; do
  QUENVALE_SIM_SCENARIO="$src/share/scenarios/demo.json" run_until_started_then "$sig"
  check "exit status after SIG$sig" "$status" 0
  contains "start line" "$(cat "$work/err")" "started on the sim desktop"
done

# The start line is followed by the session file's path, which is this run's file.
log_line=$(grep '^quenvale: session log ' "$work/err")
contains "session log path printed" "$log_line" "$XDG_DATA_HOME/Quenvale/Logs/session-"
check "printed session log exists" "$([ -f "${log_line#quenvale: session log }" ] && echo yes)" yes

# Each of those runs left one private session file, opened with its header and closed with its footer.
logs="$XDG_DATA_HOME/Quenvale/Logs"
check "session files after two runs" "$(ls "$logs" | grep -c '^session-.*\.log$')" 2
for f in "$logs"/session-*.log; do
  check "session header" "$(head -n1 "$f")" "==== Quenvale Session Started ===="
  check "session footer" "$(tail -n1 "$f")" "==== Quenvale Session Ended ===="
  check "session file mode" "$(stat -c %a "$f")" 600
done
check "logs folder mode" "$(stat -c %a "$logs")" 700

# --version and --help print on standard output and exit 0 without starting; any other argument is refused
# with the usage and status 2. None of them opens a session.
version=$(sed -n 's/^project(Quenvale VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
build_number=$(sed -n 's/^QUENVALE_BUILD_NUMBER:STRING=//p' "$(dirname "$bin")/CMakeCache.txt")
rm -rf "$logs"
out=$("$bin" --version 2>"$work/err")
check "--version status" "$?" 0
check "--version output" "$out" "quenvale $version (build $build_number)"
check "--version writes no error" "$(cat "$work/err")" ""
out=$(QUENVALE_SOCKET="$work/elsewhere.sock" "$bin" --help 2>"$work/err")
check "--help status" "$?" 0
contains "--help usage" "$out" "Usage: quenvale [--replace] [--help | --version]"
contains "--help names the variables" "$out" "QUENVALE_PLATFORM"
contains "--help names this socket" "$out" "automation      $work/elsewhere.sock"
contains "--help names the logs" "$out" "session logs    $XDG_DATA_HOME/Quenvale/Logs/session-*.log"
for bad in --bogus -x extra; do
  out=$("$bin" "$bad" 2>"$work/err")
  check "status for $bad" "$?" 2
  check "no output for $bad" "$out" ""
  check "usage for $bad" "$(cat "$work/err")" "quenvale: unknown argument '$bad'
Usage: quenvale [--replace] [--help | --version]"
done
check "no session opened by arguments" "$([ -e "$logs" ] && echo opened || echo none)" none

# A scenario that cannot be read or parsed stops the program with one line and status 2.
QUENVALE_SIM_SCENARIO="$work/missing.json" "$bin" 2>"$work/err"
check "missing scenario status" "$?" 2
contains "missing scenario message" "$(cat "$work/err")" "$work/missing.json"
check "missing scenario is one line" "$(wc -l <"$work/err")" 1
printf '{"screens": [' >"$work/bad.json"
QUENVALE_SIM_SCENARIO="$work/bad.json" "$bin" 2>"$work/err"
check "bad scenario status" "$?" 2
contains "bad scenario message" "$(cat "$work/err")" "bad.json"

# A damaged defaults file does not stop the program: it is moved aside.
mkdir -p "$XDG_CONFIG_HOME/Quenvale"
printf 'not json' >"$XDG_CONFIG_HOME/Quenvale/com.vesk.quenvale.json"
run_until_started_then TERM
check "status with damaged defaults" "$status" 0
contains "damaged defaults warning" "$(cat "$work/err")" "moved to"
check "damaged defaults kept aside" "$(ls "$XDG_CONFIG_HOME/Quenvale" | grep -c corrupt)" 1

# The former product's files and settings move over once at start-up, and the session log says so.
rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
mkdir -p "$XDG_DATA_HOME/Corvastine" "$XDG_CONFIG_HOME/Quenvale"
printf '{"isEnabled": true, "bindings": []}' >"$XDG_DATA_HOME/Corvastine/mouse.json"
printf '{"Corvastine.Language": "en"}' >"$XDG_CONFIG_HOME/Quenvale/com.vesk.Corvastine.json"
run_until_started_then TERM
check "migrated configuration file" "$(cat "$XDG_DATA_HOME/Quenvale/mouse.json" 2>/dev/null)" '{"isEnabled": true, "bindings": []}'
contains "migrated setting" "$(cat "$XDG_CONFIG_HOME/Quenvale/com.vesk.quenvale.json")" '"Quenvale.Language"'
contains "migration marker" "$(cat "$XDG_CONFIG_HOME/Quenvale/com.vesk.quenvale.json")" '"Quenvale.IdentityMigration.v1"'
contains "migration logged" "$(cat "$XDG_DATA_HOME"/Quenvale/Logs/*)" "identity.migrated defaults=1 files=1"

# The running program answers a request line on its automation socket, and removes the socket when it stops.
sock="$work/ipc/quenvale.sock"
rm -f "$work/err"
QUENVALE_SOCKET="$sock" QUENVALE_SIM_SCENARIO="$src/share/scenarios/demo.json" "$bin" 2>"$work/err" &
pid=$!
reply=$(python3 - "$sock" <<'PY'
import socket, sys, time
deadline = time.time() + 10
while True:
    try:
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.connect(sys.argv[1])
        break
    except OSError:
        if time.time() > deadline:
            print("no socket"); sys.exit(0)
        time.sleep(0.05)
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
contains "ping reply" "$reply" '{"ok":true,"api":1,"cmd":"ping","result":'
kill -TERM "$pid"
wait "$pid"
check "exit status after serving" "$?" 0
check "socket removed at exit" "$([ -e "$sock" ] && echo present || echo gone)" gone

# On an X display the program runs on Qt's loop; both signals still end it cleanly with the log's footer.
if command -v Xvfb >/dev/null; then
  rm -rf "$XDG_DATA_HOME"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 3>"$work/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  for sig in TERM INT; do
    DISPLAY=":$(cat "$work/display")" QUENVALE_PLATFORM=x11 run_until_started_then "$sig"
    check "x11 exit status after SIG$sig" "$status" 0
    contains "x11 start line" "$(cat "$work/err")" "started on the x11 desktop"
  done
  check "x11 session files" "$(ls "$logs" | grep -c '^session-.*\.log$')" 2
  for f in "$logs"/session-*.log; do
    check "x11 session footer" "$(tail -n1 "$f")" "==== Quenvale Session Ended ===="
  done

  # Qt's own options go to Qt; -display also names the display whose windows are managed.
  rm -f "$work/err"
  env -u DISPLAY QUENVALE_PLATFORM=x11 "$bin" -display ":$(cat "$work/display")" -style fusion 2>"$work/err" &
  pid=$!
  for _ in $(seq 200); do grep -qs -e started -e quenvale: "$work/err" && break; sleep 0.05; done
  sleep 0.2
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"
  check "x11 exit status with Qt's options" "$?" 0
  contains "x11 start line with -display" "$(cat "$work/err")" "started on the x11 desktop"

  # The X server going away ends the run cleanly: status 1, one line saying so, the footer, no socket left.
  rm -rf "$XDG_DATA_HOME" "$work/err"
  DISPLAY=":$(cat "$work/display")" QUENVALE_PLATFORM=x11 "$bin" 2>"$work/err" &
  pid=$!
  for _ in $(seq 200); do grep -qs started "$work/err" && break; sleep 0.05; done
  for _ in $(seq 100); do [ -S "$XDG_DATA_HOME/Quenvale/ipc/quenvale.sock" ] && break; sleep 0.05; done
  kill -KILL "$xvfb"
  wait "$xvfb" 2>/dev/null
  xvfb=""
  wait "$pid"
  check "x11 exit status when the server goes away" "$?" 1
  check "x11 lines when the server goes away" "$(grep -v -e 'started on' -e 'session log' "$work/err")" \
    "quenvale: the connection to the X display \":$(cat "$work/display")\" was lost"
  check "x11 footer when the server goes away" "$(tail -n1 "$logs"/session-*.log)" "==== Quenvale Session Ended ===="
  check "x11 socket removed when the server goes away" \
    "$([ -e "$XDG_DATA_HOME/Quenvale/ipc/quenvale.sock" ] && echo present || echo gone)" gone
fi

finish_checks
