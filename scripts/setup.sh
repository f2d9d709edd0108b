#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the programs need, and the web
# client's npm packages.
# Idempotent: apt-get runs only when something is missing, npm ci only when the web
# client's packages are missing or older than its lock file.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config git
    clang libclang-rt-14-dev clang-format
    googletest libgtest-dev libbenchmark-dev
    # bitmap and platform
    libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev libpixman-1-dev
    libjpeg62-turbo-dev libgif-dev imagemagick
    # net and game
    microsocks dante-server
    gnugo  # game: the tests open vexo-cli's SGF records in a usual Go program
    libsqlite3-dev  # vexo-server: the game archive
    zlib1g-dev pkg-config  # vexo-server: the table journal's checksums; finding libsodium
    # the SDL window backend, and the X server and tools its tests drive it with
    libsdl2-dev xvfb xdotool x11-apps
    # TLS, password hashing and WebSocket framing in the net layer and the server
    openssl libssl-dev libsodium-dev libwslay-dev
    # the shared store of several servers, and the reverse proxy the deployment tests use
    postgresql libpq-dev nginx
    libnginx-mod-stream  # nginx spreading plain and TLS game connections over a cluster
    # the web client: its build and tests, and the browser that drives it
    nodejs chromium
    # the API reference generated from the header contracts
    doxygen
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [[ $(id -u) -ne 0 ]]; then
        SUDO="sudo"
    fi
    export DEBIAN_FRONTEND=noninteractive
    # One installer at a time on a shared machine (several checkouts may set up at once).
    lock="${VEXO_APT_LOCK:-/tmp/apt.lock}"
    flock "$lock" $SUDO apt-get update -qq
    flock "$lock" $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web client's build and test tools (npm packages, pinned by web/package-lock.json).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ ! -d "$root/web/node_modules" || "$root/web/package-lock.json" -nt "$root/web/node_modules/.package-lock.json" ]]; then
    (cd "$root/web" && flock "${VEXO_APT_LOCK:-/tmp/apt.lock}" npm ci --no-audit --no-fund --loglevel=error)
fi
