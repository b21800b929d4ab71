#!/usr/bin/env bash
# Runs the built program on the simulated desktop the way an unlucky machine or a careless user would: damaged
# and unreadable settings files, two instances, stray signals, shared folders, idle connections, and on X11 a
# logout that ends the program, the window manager and the server at once.
# Usage: robustness_tests.sh <quenvale binary> <source dir> [X11 test client]
set -uo pipefail
bin=$(realpath "$1")
src=$(realpath "$2")
test_client=${3:+$(realpath "$3")}
work=$(mktemp -d)
pids=()
cleanup() {
  # A background subshell signalled before it has reset its traps runs this too; only the script itself may.
  [ "$BASHPID" = "$$" ] || return 0
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # a run as another user reaches its own folders inside
# The checkout may sit in a folder only its owner can enter (a clone into mktemp -d): runs as another user
# read their scenario from the work folder.
cp "$src/share/scenarios/demo.json" "$work/scenario.json"
chmod 644 "$work/scenario.json"
export QUENVALE_PLATFORM=sim QUENVALE_SIM_SCENARIO="$work/scenario.json"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# A fresh home for one case: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME inside $work/<name>, owned by `owner`.
fresh_home() {
  home="$work/$1"
  mkdir -p "$home/home" "$home/config/Quenvale" "$home/data"
  export HOME="$home/home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
  unset QUENVALE_SOCKET
  settings="$home/config/Quenvale/com.vesk.quenvale.json"
  sock="$home/data/Quenvale/ipc/quenvale.sock"
  err="$home/err"
}

args=()
# Starts the program (with `as` in front and `args` after when set), waits for its start line and leaves its pid in $pid.
start() {
  local out="${1:-$err}"
  rm -f "$out"
  ${as:-} "$bin" "${args[@]}" 2>"$out" &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 400); do
    grep -qs started "$out" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL: no start line: $(cat "$out")"
  failed=$((failed + 1))
  status="not started"
  return 1
}
# Sends the signal and leaves the exit status in $status; a program still running 10 s later is killed (137).
stop() {
  kill -"${2:-TERM}" "$1" 2>/dev/null
  (sleep 10 && kill -KILL "$1" 2>/dev/null) &
  local watchdog=$!
  wait "$1"
  status=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
}
# Waits, bounded, until the file holds the text (the socket starts just after the start line).
wait_for() { for _ in $(seq 100); do grep -qsF -- "$2" "$1" && return 0; sleep 0.05; done; return 1; }
session_footer() { tail -n1 "$(ls -t "$XDG_DATA_HOME"/Quenvale/Logs/session-*.log | head -n1)"; }
session_log() { cat "$XDG_DATA_HOME"/Quenvale/Logs/session-*.log; }

cat >"$work/client.py" <<'PY'
# ping <socket>: one request, its reply on stdout. idle <socket> <n>: n silent connections, then a ping.
import socket, sys, time
def connect(path):
    deadline = time.time() + 10
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            return s
        except OSError:
            if time.time() > deadline:
                print("no socket"); sys.exit(0)
            time.sleep(0.05)
def ping(path):
    s = connect(path)
    s.settimeout(10)
    try:
        s.sendall(b'{"api":1,"cmd":"ping"}\n')
    except OSError:
        return "no reply"
    data = b""
    while not data.endswith(b"\n"):
        try:
            chunk = s.recv(4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data.decode().strip() or "no reply"
def burst(path, count):
    import json, threading
    lines = ['{"api":1,"cmd":"layout","args":{"preset":"twoColumns"}}', '{"api":1,"cmd":"cycle-preset"}',
             '{"api":1,"cmd":"toggle-auto-tiling"}', '{"api":1,"cmd":"move","args":{"direction":"left"}}',
             '{"api":1,"cmd":"rebalance"}', '{"api":1,"cmd":"list-windows"}']
    def one(i):
        try:
            s = connect(path)
            s.settimeout(5)
            s.sendall((lines[i % len(lines)] + "\n").encode())
            s.recv(65536)
        except OSError:
            pass
    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for t in threads: t.start()
    for t in threads: t.join()
def stream(path, seconds):
    # Requests one after the other from four threads, until the time is up or the program is gone.
    import threading
    end = time.time() + seconds
    def one():
        while time.time() < end:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(5)
                s.connect(path)
                s.sendall(b'{"api":1,"cmd":"list-windows"}\n')
                s.recv(65536)
                s.close()
            except OSError:
                time.sleep(0.01)
    threads = [threading.Thread(target=one) for _ in range(4)]
    for t in threads: t.start()
    for t in threads: t.join()
def flood(path, count):
    # Connections that send nothing, all held open until the end.
    held = [connect(path) for _ in range(count)]
    time.sleep(0.2)
    for s in held: s.close()
def stall(path, pid, count, seconds):
    # Requests sent whole while the program is stopped, each on a connection it had already let in.
    import os, signal
    clients = [connect(path) for _ in range(count)]
    time.sleep(0.3)
    os.kill(pid, signal.SIGSTOP)
    for s in clients: s.sendall(b'{"api":1,"cmd":"ping"}\n')
    time.sleep(seconds)
    os.kill(pid, signal.SIGCONT)
    answered = 0
    for s in clients:
        s.settimeout(10)
        try:
            answered += s.recv(4096).startswith(b'{"ok":true')
        except OSError:
            pass
    print(answered)
def stalled_stderr(path, binary):
    # The program's standard error is a pipe already full, whose reader holds it open without reading;
    # prints the ping reply, then (the pipe drained and the program stopped) what reached the reader.
    import fcntl, os, signal, subprocess
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
    for size in (4096, 1):
        try:
            while True: os.write(w, b"x" * size)
        except BlockingIOError:
            pass
    fcntl.fcntl(w, fcntl.F_SETFL, 0)
    program = subprocess.Popen([binary], stdout=subprocess.DEVNULL, stderr=w)
    os.close(w)
    print(ping(path))
    fcntl.fcntl(r, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while os.read(r, 65536): pass
    except BlockingIOError:
        pass
    fcntl.fcntl(r, fcntl.F_SETFL, 0)
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(10)
    except subprocess.TimeoutExpired:
        program.kill()
    # Until every writer is gone, or for 10 s at most (a child of the program may hold the pipe too).
    import select
    later = b""
    end = time.time() + 10
    while time.time() < end and select.select([r], [], [], max(0, end - time.time()))[0]:
        chunk = os.read(r, 65536)
        if not chunk: break
        later += chunk
    print(later.decode(errors="replace"))
mode, path = sys.argv[1], sys.argv[2]
if mode == "stalled-stderr":
    stalled_stderr(path, sys.argv[3])
    sys.exit(0)
if mode == "burst":
    burst(path, int(sys.argv[3]))
    sys.exit(0)
if mode == "stream":
    stream(path, float(sys.argv[3]))
    sys.exit(0)
if mode == "flood":
    flood(path, int(sys.argv[3]))
    sys.exit(0)
if mode == "stall":
    stall(path, int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
    sys.exit(0)
if mode == "tile-two":
    # Automatic tiling on for the first two screens listed; how many were turned on.
    import json
    s = connect(path)
    s.sendall(b'{"api":1,"cmd":"list-screens"}\n')
    s.settimeout(10)
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk: break
        data += chunk
    turned = 0
    for screen in json.loads(data or b"{}").get("result", [])[:2]:
        t = connect(path)
        t.settimeout(10)
        t.sendall((json.dumps({"api": 1, "cmd": "toggle-auto-tiling",
                               "args": {"enabled": True, "screen": screen["name"]}}) + "\n").encode())
        turned += t.recv(65536).startswith(b'{"ok":true')
    print(turned)
    sys.exit(0)
if mode == "idle":
    idle = [connect(path) for _ in range(int(sys.argv[3]))]
    time.sleep(0.2)
print(ping(path))
PY
ping_reply='{"ok":true,"api":1,"cmd":"ping","result":'
# The system's interpreter: another user may not reach one installed under a home.
python=$(PATH=/usr/bin:/bin command -v python3 || command -v python3)
ping() { ${as:-} "$python" "$work/client.py" ping "$1"; }

# As root, the runs that need a file the program cannot read go as "nobody", whom a root-owned file locks out;
# `as` is set for those only.
nobody=""
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  nobody="setpriv --reuid=65534 --regid=65534 --clear-groups --"
fi
give_away() { [ -n "$nobody" ] && chown -R 65534:65534 "$@"; true; }

# A settings file the program cannot read (mode 000, or a root-owned 0600 file left by a run under sudo) is
# moved aside with its content, never replaced while it sits in place.
as="$nobody"
cases=("mode000")
[ -n "$nobody" ] && cases+=("rootowned")
for case in "${cases[@]}"; do
  fresh_home "unreadable-$case"
  printf '{"Quenvale.CustomZones.v2": "mine"}' >"$settings"
  give_away "$home"
  if [ "$case" = rootowned ]; then chown 0:0 "$settings"; chmod 600 "$settings"; else chmod 000 "$settings"; fi
  start
  stop "$pid"
  check "$case: exit status" "$status" 0
  aside=$(ls "$home/config/Quenvale" | grep '^com.vesk.quenvale.corrupt-')
  check "$case: the unreadable file kept aside" "$(cat "$home/config/Quenvale/$aside" 2>/dev/null)" \
    '{"Quenvale.CustomZones.v2": "mine"}'
  contains "$case: a fresh settings file" "$(cat "$settings")" '"Quenvale.IdentityMigration.v1"'
  contains "$case: told on standard error" "$(cat "$err")" "it cannot be read (Permission denied); moved to"
  check "$case: told once" "$(grep -c 'is damaged' "$err")" 1
  contains "$case: logged" "$(session_log)" "defaults.file_corrupt backedUp=$aside"
done

# One that cannot be moved aside either (its folder is not ours to change) is left exactly as it was.
if [ -n "$nobody" ]; then
  fresh_home locked
  printf '{"Quenvale.CustomZones.v2": "mine"}' >"$settings"
  chmod 600 "$settings"
  give_away "$home/home" "$home/data" "$home/err" 2>/dev/null
  chmod 755 "$home/config" "$home/config/Quenvale"
  before=$(sha256sum <"$settings")
  start
  stop "$pid"
  check "locked: exit status" "$status" 0
  check "locked: the file untouched" "$(sha256sum <"$settings")" "$before"
  contains "locked: told on standard error" "$(cat "$err")" "so settings changed in this run will not be saved"
  check "locked: told once" "$(grep -c 'will not be saved' "$err")" 1
  contains "locked: logged" "$(session_log)" "defaults.save_skipped reason=damaged_file_in_place"
fi

# A settings file past 16 MiB is set aside rather than loaded.
fresh_home huge
python3 -c 'import sys; sys.stdout.write("{\"pad\": \"" + "p" * (17 << 20) + "\"}")' >"$settings"
give_away "$home"
start
stop "$pid"
check "huge: exit status" "$status" 0
contains "huge: told on standard error" "$(cat "$err")" "it is larger than 16 MiB; moved to"
check "huge: kept aside whole" "$(stat -c %s "$home"/config/Quenvale/com.vesk.quenvale.corrupt-*.json)" $(((17 << 20) + 11))

# A folder the settings cannot be written into: one line for the user, however many changes fail.
if [ -n "$nobody" ]; then
  fresh_home unwritable
  give_away "$home/home" "$home/data"
  chmod 755 "$home/config/Quenvale"
  start
  contains "unwritable: answers" "$(ping "$sock")" "$ping_reply"
  stop "$pid"
  check "unwritable: exit status" "$status" 0
  check "unwritable: told once" "$(grep -c "settings could not be saved to $settings: Permission denied" "$err")" 1
  contains "unwritable: logged" "$(session_log)" "defaults.save_failed file=com.vesk.quenvale.json error=Permission denied"
fi
as=""

# A settings file that is a symbolic link (kept with the user's other dotfiles) stays one.
fresh_home symlink
mkdir -p "$home/dotfiles"
printf '{}' >"$home/dotfiles/quenvale.json"
ln -s ../../dotfiles/quenvale.json "$settings"
start
stop "$pid"
check "symlink: still a link" "$(readlink "$settings")" ../../dotfiles/quenvale.json
contains "symlink: its target written" "$(cat "$home/dotfiles/quenvale.json")" '"Quenvale.IdentityMigration.v1"'

# Temporary files left by a kill between a write and its rename go at the next start; others stay.
fresh_home leftovers
mkdir -p "$XDG_DATA_HOME/Quenvale"
touch "$settings.tmp-4242-0-17" "$XDG_DATA_HOME/Quenvale/presets.json.tmp-4242-3-99" "$XDG_DATA_HOME/Quenvale/notes.tmp"
start
stop "$pid"
check "leftovers: gone" "$(ls "$home/config/Quenvale" "$XDG_DATA_HOME/Quenvale" | grep -c 'tmp-4242')" 0
check "leftovers: other files stay" "$(ls "$XDG_DATA_HOME/Quenvale" | grep -c '^notes.tmp$')" 1
contains "leftovers: logged" "$(session_log)" "files.leftovers_removed"

# A damaged presets file is set aside with a line for the user.
fresh_home presets
mkdir -p "$XDG_DATA_HOME/Quenvale"
printf 'garbage' >"$XDG_DATA_HOME/Quenvale/presets.json"
start
stop "$pid"
contains "presets: told on standard error" "$(cat "$err")" "presets.json is damaged; moved to"

# A configuration file past 16 MiB (a sparse gibibyte), a FIFO without a writer or a link to a device at any
# of the four paths read at start: the start goes on at once with the defaults, the file is set aside whole,
# and one line on standard error says why.
for kind in huge fifo device; do
  for file in config/Quenvale/com.vesk.quenvale.json data/Quenvale/presets.json data/Quenvale/mouse.json \
    data/Quenvale/shortcuts.json; do
    name=$(basename "$file" .json)
    fresh_home "config-$kind-$name"
    mkdir -p "$home/data/Quenvale"
    case $kind in
      huge) truncate -s 1G "$home/$file"; why="larger than 16 MiB" ;;
      fifo) mkfifo "$home/$file"; why="not a regular file" ;;
      device) ln -s /dev/null "$home/$file"; why="not a regular file" ;;
    esac
    start
    contains "$kind $name: answers" "$(ping "$sock")" "$ping_reply"
    stop "$pid"
    check "$kind $name: exit status" "$status" 0
    check "$kind $name: told once" "$(grep -c "$name.json.*$why.*moved to" "$err")" 1
    aside=$(ls "$(dirname "$home/$file")" | grep "^$name.corrupt-" | head -n1)
    case $kind in
      huge) check "$kind $name: kept aside whole" "$(stat -c %s "$(dirname "$home/$file")/$aside")" $((1 << 30)) ;;
      fifo) check "$kind $name: kept aside" "$(stat -c %F "$(dirname "$home/$file")/$aside")" fifo ;;
      device) check "$kind $name: kept aside" "$(readlink "$(dirname "$home/$file")/$aside")" /dev/null ;;
    esac
  done
done

# Standard error into a reader that quits after two lines: the program runs on, answers, and ends cleanly
# with its log's footer (its later lines to standard error are dropped).
fresh_home closed-stderr
mkdir -p "$XDG_DATA_HOME/Quenvale"
printf 'garbage' >"$XDG_DATA_HOME/Quenvale/presets.json"  # one failure line more
"$bin" 2> >(head -n 2 >"$home/head") &
pid=$!
pids+=("$pid")
wait_for "$home/head" "started"
for _ in $(seq 100); do [ "$(wc -l <"$home/head")" = 2 ] && break; sleep 0.05; done
contains "closed stderr: answers after its reader quit" "$(ping "$sock")" "$ping_reply"
stop "$pid"
check "closed stderr: exit status" "$status" 0
check "closed stderr: footer" "$(session_footer)" "==== Quenvale Session Ended ===="

# Standard error into a full pipe whose reader is alive but not reading: the program starts and answers all
# the same, and once the reader reads again it is told how many lines it missed before the later ones.
fresh_home stalled-stderr
stalled=$("$python" "$work/client.py" stalled-stderr "$sock" "$bin")
contains "stalled stderr: answers while its reader does not read" "$stalled" "$ping_reply"
contains "stalled stderr: the dropped lines counted" "$stalled" "lines to standard error were dropped"
contains "stalled stderr: later lines written" "$stalled" "quenvale stopped"
contains "stalled stderr: dropped lines logged" "$(session_log)" "stderr_lines_dropped count="

# SIGTERM amid a steady stream of requests ends the run while the stream still goes on.
fresh_home stream
start
"$python" "$work/client.py" stream "$sock" 20 &
stream=$!
sleep 0.5
stop "$pid"
check "stream: exit status" "$status" 0
check "stream: ended while the requests still came" "$(kill -0 "$stream" 2>/dev/null && echo streaming)" streaming
check "stream: footer" "$(session_footer)" "==== Quenvale Session Ended ===="
kill "$stream" 2>/dev/null
wait "$stream" 2>/dev/null

# A flood of connections that send nothing: the evictions are logged at most once a second, every one of
# them counted in the lines written (each line for itself and the ones folded into it).
fresh_home flood
start
flood_start=$(date +%s.%N)
"$python" "$work/client.py" flood "$sock" 1064
evicted=0
for _ in $(seq 100); do
  evicted=$(session_log | grep 'ipc.connection_evicted' |
    awk '{ n++; if (match($0, /folded=[0-9]+/)) n += substr($0, RSTART + 7, RLENGTH - 7) } END { print n + 0 }')
  [ "$evicted" -ge 1000 ] && break
  sleep 0.05
done
flood_seconds=$(python3 -c "import time; print(int(time.time() - $flood_start))")
check "flood: every eviction counted" "$evicted" 1000
lines=$(session_log | grep -c 'ipc.connection_evicted')
check "flood: at most a line a second" "$([ "$lines" -le $((flood_seconds + 2)) ] && echo yes || echo "$lines lines in ${flood_seconds}s")" yes
stop "$pid"
check "flood: exit status" "$status" 0

# Requests that arrive whole while the program is stopped for longer than the read time-out are all
# answered once it goes on.
fresh_home stall
start
check "stall: every request answered" "$("$python" "$work/client.py" stall "$sock" "$pid" 10 11)" 10
stop "$pid"
check "stall: exit status" "$status" 0

# A second start while one runs ends at once with status 2 and one line naming the running one.
fresh_home twice
start
first=$pid
timeout 20 "$bin" 2>"$home/err2"
check "second start status" "$?" 2
check "second start message" "$(cat "$home/err2")" "quenvale: another instance is already running (pid $first)"
contains "the first one still answers" "$(ping "$sock")" "$ping_reply"
stop "$first"
check "first instance status" "$status" 0

# One program per X display, whatever its home: a second start ends with status 2 and one line naming the
# running one; with --replace it takes over, from another home or the same one, and the one it replaces
# ends cleanly.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/displayfd" 2>/dev/null &
xvfb=$!
pids+=("$xvfb")
for _ in $(seq 200); do [ -s "$work/displayfd" ] && break; sleep 0.05; done
if [ -s "$work/displayfd" ]; then
  export DISPLAY=":$(head -n1 "$work/displayfd")" QUENVALE_PLATFORM=x11
  fresh_home display-a
  sock_a=$sock
  start
  a=$pid
  fresh_home display-b
  timeout 20 "$bin" 2>"$home/err2"
  check "display: second home's status" "$?" 2
  check "display: second home's message" "$(grep -v QStandardPaths "$home/err2")" \
    "quenvale: another instance is already running on the display \"$DISPLAY\" (pid $a); --replace takes over"
  contains "display: the first one still answers" "$(ping "$sock_a")" "$ping_reply"
  args=(--replace)
  start
  b=$pid
  stop "$a"  # already ending: the signal changes nothing
  check "display: the replaced one's status" "$status" 0
  contains "display: the replaced one says why" "$(cat "$work/display-a/err")" \
    "quenvale: another instance took over the display \"$DISPLAY\""
  contains "display: the replacing one answers" "$(ping "$sock")" "$ping_reply"
  # From the same home: the application folder's lock passes on too.
  start "$home/err3"
  c=$pid
  wait "$b"
  check "display: replaced from its own home, status" "$?" 0
  contains "display: the one from the same home answers" "$(ping "$sock")" "$ping_reply"
  stop "$c"
  check "display: last one's status" "$status" 0
  args=()
  export QUENVALE_PLATFORM=sim
  unset DISPLAY
else
  echo "FAIL: display: Xvfb did not start"
  failed=$((failed + 1))
fi
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null

# A logout: SIGTERM to the program, the window manager and the X server at the same moment, five terminals
# open and automatic tiling on for two monitors, on one monitor and on two monitors overlapping a third (the
# server's own). Whichever goes first, each run ends with status 0 or 1 and the session log's footer.
logout_tries=${QUENVALE_LOGOUT_TRIES:-2}
for layout in one overlapping; do
  for try in $(seq "$logout_tries"); do
    fresh_home "logout-$layout-$try"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$home/displayfd" 2>/dev/null &
    xvfb=$!
    pids+=("$xvfb")
    for _ in $(seq 200); do [ -s "$home/displayfd" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 "$home/displayfd")" QUENVALE_PLATFORM=x11
    expected_tiled=1
    if [ "$layout" = overlapping ]; then
      xrandr --setmonitor LEFT 960/254x1080/286+0+0 none && xrandr --setmonitor RIGHT 960/254x1080/286+960+0 none
      expected_tiled=2
    fi
    openbox --sm-disable 2>/dev/null &
    wm=$!
    pids+=("$wm")
    for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
    if start; then
      check "logout $layout $try: tiling on" "$("$python" "$work/client.py" tile-two "$sock")" "$expected_tiled"
      terminals=()
      for i in 1 2 3 4 5; do
        xterm -geometry "60x15+$((i * 90))+$((i * 70))" 2>/dev/null &
        terminals+=("$!")
        pids+=("$!")
      done
      # Sometimes while the terminals are still being tiled, sometimes after.
      sleep "0.$((RANDOM % 10))"
      (sleep 20 && kill -KILL "$pid" 2>/dev/null) &
      watchdog=$!
      kill -TERM "$pid" "$wm" "$xvfb"
      wait "$pid"
      status=$?
      kill "$watchdog" 2>/dev/null
      wait "$watchdog" 2>/dev/null
      case "$status" in 0 | 1) ended=cleanly ;; *) ended="with status $status: $(cat "$err")" ;; esac
      check "logout $layout $try: the program ends" "$ended" cleanly
      check "logout $layout $try: footer" "$(session_footer)" "==== Quenvale Session Ended ===="
      for t in "${terminals[@]}"; do kill -KILL "$t" 2>/dev/null; done
      wait "${terminals[@]}" 2>/dev/null
    fi
    kill -KILL "$wm" "$xvfb" 2>/dev/null
    wait "$wm" "$xvfb" 2>/dev/null
  done
done
export QUENVALE_PLATFORM=sim
unset DISPLAY

# An Xvfb with openbox for one case, in $xvfb and $wm, and the program set to use it; undone by the second.
start_openbox_desktop() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$home/displayfd" 2>/dev/null &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 200); do [ -s "$home/displayfd" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$home/displayfd")" QUENVALE_PLATFORM=x11
  openbox --sm-disable 2>/dev/null &
  wm=$!
  pids+=("$wm")
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
}
stop_openbox_desktop() {
  kill -KILL "$wm" "$xvfb" 2>/dev/null
  wait "$wm" "$xvfb" 2>/dev/null
  export QUENVALE_PLATFORM=sim
  unset DISPLAY
}

# A client that writes 100,000 ids that name no window into the root's client list, and again every 100 ms
# with new ones: the program answers, says once that it cut the list, and ends on SIGTERM with its footer.
if [ -n "$test_client" ]; then
  fresh_home forged-list
  start_openbox_desktop
  if start; then
    "$test_client" --class Forger --forge 100000 --forge-every 100 >"$home/forger" 2>/dev/null &
    forger=$!
    pids+=("$forger")
    wait_for "$home/forger" forged
    check "forged list: written" "$(grep -c forged "$home/forger")" 1
    contains "forged list: answers" "$(ping "$sock")" "$ping_reply"
    stop "$pid"
    check "forged list: exit status" "$status" 0
    check "forged list: footer" "$(session_footer)" "==== Quenvale Session Ended ===="
    check "forged list: one warning" "$(session_log | grep -c '_NET_CLIENT_LIST names more than')" 1
    kill -KILL "$forger" 2>/dev/null
    wait "$forger" 2>/dev/null
  fi
  stop_openbox_desktop
fi

# A display server that stops answering (frozen, or swamped by another client): SIGTERM still ends the program
# within its bound, which stays under the 10 s a supervisor gives, and the program says that it did not wait.
if [ -n "$test_client" ]; then
  fresh_home frozen-server
  start_openbox_desktop
  if start; then
    contains "frozen server: answers first" "$(ping "$sock")" "$ping_reply"
    kill -STOP "$xvfb"
    stop "$pid"
    kill -CONT "$xvfb"
    case "$status" in 0 | 1) ended=itself ;; *) ended="with status $status" ;; esac
    check "frozen server: the program ends" "$ended" itself
    contains "frozen server: says so" "$(cat "$err")" "stopped without"
  fi
  stop_openbox_desktop
fi

# Two programs of different application folders on one socket path: the socket stays the first one's, also
# after the second stops, and the second says its socket is not listening.
fresh_home shared-socket-b
err_b="$err"
fresh_home shared-socket-a
export QUENVALE_SOCKET="$home/shared.sock"
start
a=$pid
XDG_DATA_HOME="$work/shared-socket-b/data" XDG_CONFIG_HOME="$work/shared-socket-b/config" start "$err_b"
b=$pid
wait_for "$err_b" "not listening"
contains "second program's socket not listening" "$(cat "$err_b")" \
  "quenvale: the automation socket is not listening: another program is listening on $QUENVALE_SOCKET"
stop "$b"
contains "the first program still answers" "$(ping "$QUENVALE_SOCKET")" "$ping_reply"
stop "$a"
check "the first program removes its socket" "$([ -e "$QUENVALE_SOCKET" ] && echo present || echo gone)" gone

# SIGUSR2 from anyone changes nothing; SIGTERM, SIGINT and SIGHUP each end the run with the log's footer and
# without the socket.
for signals in "USR2 TERM" "HUP" "USR2 INT"; do
  fresh_home "signals-${signals// /-}"
  start
  for s in $signals; do
    [ "$s" = USR2 ] && { kill -USR2 "$pid"; sleep 0.2; continue; }
    stop "$pid" "$s"
  done
  check "$signals: exit status" "$status" 0
  check "$signals: footer" "$(session_footer)" "==== Quenvale Session Ended ===="
  check "$signals: socket removed" "$([ -e "$sock" ] && echo present || echo gone)" gone
  contains "$signals: logged" "$(session_log)" "Signal received: SIG${signals##* }"
done

# A socket in a folder that exists already leaves the folder's mode alone.
fresh_home existing-folder
mkdir -m 755 "$home/project"
export QUENVALE_SOCKET="$home/project/quenvale.sock"
start
contains "existing folder: answers" "$(ping "$QUENVALE_SOCKET")" "$ping_reply"
stop "$pid"
check "existing folder: mode kept" "$(stat -c %a "$home/project")" 755

# A relative socket path is refused with a line saying so; the program runs on without the socket.
fresh_home relative
export QUENVALE_SOCKET="relative.sock"
cd "$home" && start
cd - >/dev/null
wait_for "$err" "not listening"
contains "relative: told on standard error" "$(cat "$err")" \
  'quenvale: the automation socket is not listening: the socket path "relative.sock" is not absolute'
check "relative: nothing created" "$(ls "$home" | grep -c relative.sock)" 0
stop "$pid"
check "relative: exit status" "$status" 0
unset QUENVALE_SOCKET

# 64 idle connections of the user do not shut anybody else out.
fresh_home idle
start
contains "a ping after 64 idle connections" "$("$python" "$work/client.py" idle "$sock" 64)" "$ping_reply"
stop "$pid"
contains "idle: eviction logged" "$(session_log)" "ipc.connection_evicted reason=capacity"

# Stopped in the middle of a burst of commands, the run still ends cleanly (and, under the sanitizers, frees
# everything it made).
fresh_home burst
start
"$python" "$work/client.py" burst "$sock" 60 &
burst=$!
sleep 0.3
stop "$pid"
wait "$burst"
check "burst: exit status" "$status" 0
check "burst: footer" "$(session_footer)" "==== Quenvale Session Ended ===="

finish_checks
