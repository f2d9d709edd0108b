#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build (with the benchmarks compiled and
# the install checked by an outside consumer project), then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer on the threaded tests; first of all
# the library alone with clang, for its lock analysis.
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
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_ctest() {  # dir, name, extra ctest args...
    local dir="$1" name="$2"
    shift 2
    local log="$dir/ctest.log"
    if ! ctest --test-dir "$dir" -j "$jobs" --timeout 600 "$@" 2>&1 | tee "$log"; then
        echo "test.sh: $name tests failed" >&2
        exit 1
    fi
    summary+=("$name: $(grep -E 'tests passed|No tests were found' "$log" | tail -n 1 || true)")
}

# 0. The library with clang, whose thread-safety analysis checks the lock annotations.
CC=clang CXX=clang++ configure_build "$root/build-clang" -DVEXO_BUILD_TESTS=OFF -DVEXO_BUILD_APPS=OFF
summary+=("clang: library builds with -Wthread-safety")

# 1. Normal build and tests.
configure_build "$root/build" -DVEXO_BUILD_BENCH=ON -DVEXO_BUILD_FUZZ=ON
run_ctest "$root/build" "normal"

# 2. Install into a staging prefix and build an outside project against the package.
stage="$root/build/stage"
rm -rf "$stage"
cmake --install "$root/build" --prefix "$stage" >/dev/null
cmake -S "$root/tests/consumer" -B "$root/build/consumer" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$root/build/consumer" -j "$jobs" >/dev/null
LD_LIBRARY_PATH="$stage/lib" "$root/build/consumer/vexo_consumer"
PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --exists vexo
summary+=("consumer: find_package and pkg-config OK")

# 3. AddressSanitizer and UndefinedBehaviorSanitizer on the whole suite.
configure_build "$root/build-asan" -DVEXO_SANITIZE=address -DVEXO_BUILD_APPS=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$root/build-asan" "asan+ubsan"

# 4. ThreadSanitizer on the tests labelled threaded.
configure_build "$root/build-tsan" -DVEXO_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_ctest "$root/build-tsan" "tsan" -L threaded --no-tests=ignore

printf '%s\n' "${summary[@]}"
