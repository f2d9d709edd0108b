#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while; every target
# runs even when one before it fails, and the script fails when any did.
#   scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[[ -n "${VEXO_FUZZ_DIR:-}" ]] || "$root/scripts/setup.sh"
seconds="${1:-60}"
shift || true
# VEXO_FUZZ_DIR names a clang build that already holds the targets (the test run's
# AddressSanitizer build); otherwise they are built here.
dir="${VEXO_FUZZ_DIR:-$root/build-fuzz}"
if [[ -z "${VEXO_FUZZ_DIR:-}" ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVEXO_SANITIZE=address -DVEXO_BUILD_FUZZ=ON -DVEXO_BUILD_TESTS=OFF \
        -DVEXO_BUILD_APPS=OFF -DVEXO_WERROR=ON >/dev/null
    cmake --build "$dir" -j "${VEXO_JOBS:-$(nproc)}"
fi
# Leaks that system libraries keep on purpose are suppressed by name; leak detection
# stays on for everything else.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failed=()
targets=("$@")
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(find "$dir/fuzz" -maxdepth 2 -type f -executable -name 'fuzz_*' -printf '%f\n' | sort)
fi
for t in "${targets[@]}"; do
    bin=$(find "$dir/fuzz" -type f -executable -name "$t" | head -n 1)
    corpus="$dir/corpus/$t"
    mkdir -p "$corpus"
    seeds="$root/fuzz/corpus/$t"
    [[ -d "$seeds" ]] || seeds=""
    echo "== $t for ${seconds}s"
    if ! "$bin" -max_total_time="$seconds" -print_final_stats=1 "$corpus" $seeds; then
        failed+=("$t")
    fi
done
if ((${#failed[@]} > 0)); then
    echo "fuzz.sh: failed: ${failed[*]}" >&2
    exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets ran ${seconds}s each without a finding"
