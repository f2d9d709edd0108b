#!/usr/bin/env bash
# Sets up, builds and starts the vexo game server on this machine.
#   scripts/run.sh [vexo-server flags]      e.g. scripts/run.sh --port 7777
# Then, in two other terminals, play with: build/apps/vexo-cli --host localhost --port 7777
# Stop the server with Ctrl-C.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "${VEXO_JOBS:-$(nproc)}" --target vexo-server vexo-cli
echo "run.sh: starting vexo-server on localhost; clients: $root/build/apps/vexo-cli --host localhost"
exec "$root/build/apps/vexo-server" "$@"
