#!/usr/bin/env bash
# Four clients send commands to the program on the simulated desktop without pause while a subscriber
# takes its events: its memory stays flat, and the work the commands left is done by their last answer.
# Usage: command_soak.sh <quenvale binary> <source dir> [seconds, default 60]
# Prints the figures as one line of JSON; QUENVALE_SOAK_CHECK=0 prints them without the checks.
set -uo pipefail
bin="$1"
src="$2"
seconds="${3:-60}"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QUENVALE_PLATFORM=sim
export QUENVALE_SOCKET="$work/quenvale.sock" QUENVALE_SIM_SCENARIO="$src/share/scenarios/demo.json"
mkdir -p "$HOME"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

"$bin" 2>"$work/err" &
pid=$!

figures=$(python3 - "$QUENVALE_SOCKET" "$pid" "$seconds" <<'PY'
import json, os, socket, sys, threading, time
path, pid, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
tick = os.sysconf("SC_CLK_TCK")

def cpu():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def rss_mb():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0

def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(30)
    s.connect(path)
    return s

def request(line):
    s = connect()
    try:
        s.sendall((line + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data
    finally:
        s.close()

deadline = time.time() + 10
while True:
    try:
        request('{"api":1,"cmd":"ping"}')
        break
    except OSError:
        if time.time() > deadline:
            print(json.dumps({"error": "no socket"}))
            sys.exit(0)
        time.sleep(0.05)

commands = [
    '{"api":1,"cmd":"layout","args":{"preset":"threeColumns"}}',
    '{"api":1,"cmd":"cycle-preset"}',
    '{"api":1,"cmd":"workspace","args":{"workspace":"workspace-2"}}',
    '{"api":1,"cmd":"toggle-auto-tiling"}',
    '{"api":1,"cmd":"layout","args":{"preset":"grid2x2"}}',
    '{"api":1,"cmd":"list-windows"}',
    '{"api":1,"cmd":"workspace","args":{"workspace":"workspace-1"}}',
    '{"api":1,"cmd":"cycle-preset","args":{"direction":"backward"}}',
    '{"api":1,"cmd":"toggle-auto-tiling"}',
    '{"api":1,"cmd":"layout","args":{"preset":"twoColumns","screen":"External Display"}}',
]
lock = threading.Lock()
answers = 0
unanswered = 0
last_answer = 0.0
events = []

def subscriber():
    s = connect()
    s.settimeout(None)
    s.sendall(b'{"api":1,"cmd":"subscribe"}\n')
    buffer = b""
    while True:
        try:
            chunk = s.recv(65536)
        except OSError:
            return
        if not chunk:
            return
        now = time.time()
        buffer += chunk
        lines = buffer.split(b"\n")
        buffer = lines.pop()
        with lock:
            events.extend(now for _ in lines)

def client(offset, end):
    global answers, unanswered, last_answer
    i = offset
    while time.time() < end:
        try:
            reply = request(commands[i % len(commands)])
        except OSError:
            reply = b""
        i += 1
        with lock:
            if reply.startswith(b'{"ok":'):
                answers += 1
                last_answer = time.time()
            else:
                unanswered += 1

threading.Thread(target=subscriber, daemon=True).start()
time.sleep(0.5)
rss_start = rss_mb()
end = time.time() + seconds
threads = [threading.Thread(target=client, args=(n * 3, end)) for n in range(4)]
for t in threads:
    t.start()
# Memory once the clients have been at full speed for a while, for a run too short to see a slow growth
# from its start: the first bursts leave the allocator a few MB for good, later on a loaded machine.
time.sleep(seconds / 4)
rss_running = rss_mb()
for t in threads:
    t.join()
cpu_at_last = cpu()
rss_end = rss_mb()
# The program's CPU in the 3 s after the last answer, and when it last ran for more than 30 ms of any
# 100 ms since.
samples = []
while time.time() < last_answer + 3:
    samples.append((time.time(), cpu()))
    time.sleep(0.1)
busy_until = last_answer
for (t0, c0), (t1, c1) in zip(samples, samples[1:]):
    if c1 - c0 > 0.03:
        busy_until = t1
# What the run leaves once the program has gone idle: its free pages go back once its loop has been quiet
# for a moment after the work the commands left, so they are waited for, up to 10 s after the last answer.
rss_left = rss_mb()
while rss_left - rss_start > 5 and time.time() < last_answer + 10:
    time.sleep(0.1)
    rss_left = rss_mb()
left_after = time.time() - last_answer
with lock:
    later = sum(1 for t in events if t > last_answer)
    print(json.dumps({
        "seconds": seconds, "answers": answers, "unanswered": unanswered,
        "rss_start_mb": round(rss_start, 1), "rss_running_mb": round(rss_running, 1),
        "rss_end_mb": round(rss_end, 1), "rss_left_mb": round(rss_left, 1),
        "rss_left_after_s": round(left_after, 1),
        "cpu_after_last_answer_s": round(samples[-1][1] - cpu_at_last, 3),
        "busy_after_last_answer_s": round(busy_until - last_answer, 2),
        "events": len(events), "events_after_last_answer": later}))
PY
)
echo "$figures"
kill -TERM "$pid"
wait "$pid"
status=$?
pid=""

if [ "${QUENVALE_SOAK_CHECK:-1}" != 0 ]; then
  check "exit status" "$status" 0
  field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2], "missing"))' "$figures" "$1"; }
  check "every request answered" "$(field unanswered)" 0
  # Work the commands leave behind them would pile up: the memory would grow while they come, and the
  # program would go on after the last answer. While they come, the heap keeps the size its first seconds
  # took; once they stop, its free pages go back.
  check "memory flat once the clients are at full speed" \
    "$(python3 -c 'import json,sys; f=json.loads(sys.argv[1]); print(f["rss_end_mb"] - f["rss_running_mb"] < 3)' "$figures")" True
  check "memory left within 5 MB of its start" \
    "$(python3 -c 'import json,sys; f=json.loads(sys.argv[1]); print(f["rss_left_mb"] - f["rss_start_mb"] <= 5)' "$figures")" True
  check "less than a second of CPU after the last answer" \
    "$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["cpu_after_last_answer_s"] < 1)' "$figures")" True
  finish_checks
fi
