#!/usr/bin/env bash
# Makes docs/vexo-board.png again: a real vexo-server, alice (vexo-cli,
# tests/apps/board/data/readme_black.txt) opening a timed 19-line table and chatting,
# bob (vexo-board --headless, tests/apps/board/data/readme.script) joining, playing and
# chatting back; the picture is bob's window at 1280x800 in the pinned test font.
#
#   scripts/readme_screenshot.sh [BUILD_DIR] [OUT_PNG]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/vexo-board.png}
data=$root/tests/apps/board/data
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/apps/vexo-server" --port "$port" --handle-interval-ms 0 --db none >"$tmp/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q "listening on" "$tmp/server.log" && break; sleep 0.1; done
"$build/apps/vexo-cli" --host 127.0.0.1 --port "$port" <"$data/readme_black.txt" \
    >"$tmp/cli.log" 2>&1 &
cli=$!
pids+=($cli)
for _ in $(seq 50); do grep -q "created" "$tmp/cli.log" && break; sleep 0.1; done
table=$(grep -o "table [0-9]* created" "$tmp/cli.log" | grep -o "[0-9]*" | head -1)
if ! "$build/apps/vexo-board" --host 127.0.0.1 --port "$port" --name bob --join "$table" \
    --headless --script "$data/readme.script" --out "$tmp/shots" --font "$font" \
    --size 1280x800 --mute >"$tmp/board.log" 2>&1; then
    cat "$tmp/board.log" "$tmp/cli.log" >&2
    exit 1
fi
cp "$tmp/shots/game.png" "$out"
echo "wrote $out"
