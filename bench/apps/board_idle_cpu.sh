#!/usr/bin/env bash
# CPU use of an idle vexo-board game window: a real server, alice (vexo-cli) opens a
# timed 19-line table and plays one move, bob's vexo-board window (SDL on a private Xvfb
# display) joins and then sits still with both clocks counting down and the chat pane
# open. After a settling pause, the board's user and system time over SECONDS of wall
# time, as a share of one core; beside it the same for the server in the same run.
#
#   bench/apps/board_idle_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=${1:?usage: board_idle_cpu.sh BUILD_DIR [SECONDS]}
seconds=${2:-20}
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then cat "$tmp/cli.log"; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
port=$(free_port)
"$build/apps/vexo-server" --port "$port" --db none >"$tmp/server.log" 2>&1 &
server=$!
pids+=($server)
for _ in $(seq 50); do grep -q "listening on" "$tmp/server.log" && break; sleep 0.1; done

cat >"$tmp/alice.txt" <<'CLI'
hello alice
create 19 black komi 6.5 time 30 30 5
wait offer 20000
accept
wait start
say idle window check
wait turn 20000
move D4
sleep 600000
CLI
"$build/apps/vexo-cli" --host 127.0.0.1 --port "$port" <"$tmp/alice.txt" >"$tmp/cli.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "created" "$tmp/cli.log" && break; sleep 0.1; done
table=$(grep -o "table [0-9]* created" "$tmp/cli.log" | grep -o "[0-9]*" | head -1)

DISPLAY=$display SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$build/apps/vexo-board" \
    --host 127.0.0.1 --port "$port" --name bob --join "$table" --size 1280x800 --mute \
    >"$tmp/board.log" 2>&1 &
board=$!
pids+=($board)
sleep 5  # the game starts, the move lands, the cards and animations settle
kill -0 "$board" || { echo "vexo-board ended:"; cat "$tmp/board.log"; exit 1; }
grep -q "start" "$tmp/cli.log" || { echo "the game did not start:"; cat "$tmp/cli.log"; exit 1; }
hz=$(getconf CLK_TCK)
b0=$(ticks "$board"); s0=$(ticks "$server"); t0=$(date +%s.%N)
sleep "$seconds"
b1=$(ticks "$board"); s1=$(ticks "$server"); t1=$(date +%s.%N)
python3 - "$b0" "$b1" "$s0" "$s1" "$t0" "$t1" "$hz" <<'PY'
import sys
b0, b1, s0, s1 = (int(v) for v in sys.argv[1:5])
t0, t1, hz = float(sys.argv[5]), float(sys.argv[6]), int(sys.argv[7])
wall = t1 - t0
print(f"idle game window over {wall:.1f} s: vexo-board {100 * (b1 - b0) / hz / wall:.2f} % "
      f"of one core, vexo-server {100 * (s1 - s0) / hz / wall:.2f} %")
PY
