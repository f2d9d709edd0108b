#!/usr/bin/env bash
# Builds the examples against an installed vexo (prefix $1) in $2 and runs each one without
# a screen: the widget window and the animation write their pictures, and two bots play a
# game against each other on the installed vexo-server.
set -euo pipefail
prefix="$(realpath "$1")"
build="$(realpath -m "$2")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cmake -S "$here" -B "$build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$build" -j "${VEXO_JOBS:-$(nproc)}" >/dev/null
export LD_LIBRARY_PATH="$prefix/lib"
"$build/widget_window" --headless "$build/widget_window" >/dev/null
"$build/sliding_tile" --headless "$build/frames" >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$prefix/bin/vexo-server" --port "$port" >"$build/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q "listening" "$build/server.log" 2>/dev/null && break
    sleep 0.05
done
timeout 60 "$build/random_bot" --port "$port" --name alice --create 9 --seed 3 >"$build/alice.log" &
black=$!
timeout 60 "$build/random_bot" --port "$port" --name bob --join --seed 4 >"$build/bob.log"
wait "$black"
grep -q "counted" "$build/alice.log" && grep -q "counted" "$build/bob.log"
echo "examples: widget window, animation and two bots ran against the installed package"
