#!/usr/bin/env bash
# Sets up, builds and starts the vexo game server on this machine.
#   scripts/run.sh [vexo-server flags]      e.g. scripts/run.sh --port 7777
# Then, in two other terminals, play in a window with
#   build/apps/vexo-board --host localhost --port 7777 --name alice --create 19
#   build/apps/vexo-board --host localhost --port 7777 --name bob --join 2
# (the first table of a fresh server is number 2), or in a terminal with
#   build/apps/vexo-cli --host localhost --port 7777
# or in a browser at http://localhost:8080/. Stop the server with Ctrl-C.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Every program the README runs next: the two clients, the GTP bridge and the showcases.
cmake --build "$root/build" -j "${VEXO_JOBS:-$(nproc)}" --target vexo-server vexo-cli vexo-board \
    vexo-gtp vexo-demo-window vexo-widgets vexo-anim-demo
# The browser client, served by the server's web door (http://localhost:8080/).
(cd "$root/web" && npm run --silent build >/dev/null)
echo "run.sh: starting vexo-server on localhost. Play in a window:"
echo "  $root/build/apps/vexo-board --host localhost --name alice --create 19"
echo "  $root/build/apps/vexo-board --host localhost --name bob --join 2"
echo "or in a terminal: $root/build/apps/vexo-cli --host localhost"
echo "or in a browser: http://localhost:8080/"
exec "$root/build/apps/vexo-server" "$@"
