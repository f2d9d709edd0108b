#!/usr/bin/env bash
# Checks the layers, then builds and runs every test: Release builds of the library and
# programs with GCC and clang (clang also compiles the benchmarks), a normal GCC build
# (with the benchmarks and fuzz targets compiled and the install checked by an outside
# consumer project), then AddressSanitizer with UndefinedBehaviorSanitizer (clang), then
# every fuzz target for a few seconds (scripts/fuzz.sh), then ThreadSanitizer on the
# threaded tests (GCC). Every build treats warnings as errors, and clang's thread-safety
# analysis sees the library, the programs, the benchmarks and the tests.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh"

jobs="${VEXO_JOBS:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1
summary=()

configure_build() {  # dir, extra cmake args...
    local dir="$1"
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXO_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # dir, name, extra ctest args...
    local dir="$1" name="$2"
    shift 2
    local log="$dir/ctest.log"
    # The programs keep seat tokens and settings under the user's state and config
    # folders, named by server port: a token left by an earlier run for a port the kernel
    # hands out again would make a later test's program reclaim instead of greeting. Each
    # run gets folders of its own.
    local state
    state="$(mktemp -d)"
    export XDG_STATE_HOME="$state/state" XDG_CONFIG_HOME="$state/config"
    mkdir -p "$XDG_STATE_HOME" "$XDG_CONFIG_HOME"
    # A test that fails is run once more before the run fails: a few tests measure
    # timing against real processes (engines, attackers) and a machine loaded by the
    # parallel run can fail one once; a test that fails twice fails the run.
    if ! ctest --test-dir "$dir" -j "$jobs" --timeout 600 --repeat until-pass:2 "$@" 2>&1 | tee "$log"; then
        echo "test.sh: $name tests failed" >&2
        exit 1
    fi
    summary+=("$name: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1 || true)")
}

# 0. Every include of the library points down the layer table.
python3 "$root/scripts/check_layers.py" "$root"
summary+=("layers: every include points down")

# 0b. The API reference builds from the header contracts, and no new public declaration
#     goes without one.
"$root/scripts/apidoc.sh" "$root/build/apidoc"
summary+=("apidoc: reference generated, every new declaration has its contract")

# 1. A packager's Release build with each compiler; no tests run here. Clang's
#    thread-safety analysis checks the lock annotations of everything it compiles.
configure_build "$root/build-release-gcc" -DCMAKE_BUILD_TYPE=Release -DVEXO_BUILD_TESTS=OFF
summary+=("release gcc: library and programs build")
CC=clang CXX=clang++ configure_build "$root/build-release-clang" -DCMAKE_BUILD_TYPE=Release \
    -DVEXO_BUILD_TESTS=OFF -DVEXO_BUILD_BENCH=ON
summary+=("release clang: library, programs and benchmarks build with -Wthread-safety")

# 2. The web client: type check, unit tests (the codec and rules against the C++ side's
#    fixtures) and the build that the server's web door and the install serve.
(cd "$root/web" && npm run --silent typecheck && npx vitest run --reporter=dot && npm run --silent build >/dev/null)
summary+=("web: type check, unit tests and build")

# 3. Normal build and tests.
configure_build "$root/build" -DVEXO_BUILD_BENCH=ON -DVEXO_BUILD_FUZZ=ON
run_ctest "$root/build" "normal"

# 4. The web client in a real Chromium against the real server, also through nginx.
(cd "$root/web" && VEXO_SERVER="$root/build/apps/vexo-server" VEXO_E2E_OUT="$root/build/web-e2e" \
    node --test --test-concurrency=1 e2e/)
summary+=("web in Chromium: games through the web door and through nginx (pictures in build/web-e2e)")

# 5. Install into a staging prefix, build an outside project against the package and start
#    the installed programs.
stage="$root/build/stage"
rm -rf "$stage"
cmake --install "$root/build" --prefix "$stage" >/dev/null
cmake -S "$root/tests/consumer" -B "$root/build/consumer" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$root/build/consumer" -j "$jobs" >/dev/null
LD_LIBRARY_PATH="$stage/lib" "$root/build/consumer/vexo_consumer"
PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --exists vexo
# SDL's headers and the display's SDL_Rect in one file: refused with a message that says
# what to do, not a bare redefinition.
clash=$(printf '#include <SDL2/SDL.h>\n#include <vexo/vexo.h>\n' |
    c++ -std=c++20 -fsyntax-only -I"$stage/include" $(pkg-config --cflags sdl2) -x c++ - 2>&1 || true)
if ! grep -q "include only the layers you need" <<<"$clash"; then
    echo "test.sh: SDL's headers beside vexo/vexo.h did not give the clash's message" >&2
    exit 1
fi
# The installed programs start from the prefix, finding the installed libraries themselves.
for program in "$stage"/bin/*; do
    env -u LD_LIBRARY_PATH "$program" --help >/dev/null
done
"$root/examples/run_all.sh" "$stage" "$root/build/examples"
summary+=("consumer: find_package and pkg-config OK; installed programs start; examples run")

# 6. AddressSanitizer and UndefinedBehaviorSanitizer on the whole suite.
#    Built with clang, so its lock analysis also covers every test.
CC=clang CXX=clang++ configure_build "$root/build-asan-clang" -DVEXO_SANITIZE=address -DVEXO_BUILD_APPS=ON \
    -DVEXO_BUILD_FUZZ=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$root/build-asan-clang" "asan+ubsan"

# 6b. Every fuzz target for a few seconds (the libFuzzer binaries of the build above), so
#     that a broken harness or a finding in its seeds fails here and not only in long runs.
VEXO_FUZZ_DIR="$root/build-asan-clang" VEXO_FUZZ_SEED=1 "$root/scripts/fuzz.sh" "${VEXO_FUZZ_SECONDS:-3}"
summary+=("fuzz: every target ran ${VEXO_FUZZ_SECONDS:-3}s")

# 7. ThreadSanitizer on the tests labelled threaded.
configure_build "$root/build-tsan" -DVEXO_SANITIZE=thread -DVEXO_ONLY_THREADED_TESTS=ON
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$root/build-tsan" "tsan" -L threaded --no-tests=ignore

printf '%s\n' "${summary[@]}"
