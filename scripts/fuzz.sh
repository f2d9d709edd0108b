#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while.
#   scripts/fuzz.sh [seconds-per-target] [target ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
seconds="${1:-60}"
shift || true
dir="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEXO_SANITIZE=address -DVEXO_BUILD_FUZZ=ON -DVEXO_BUILD_TESTS=OFF \
    -DVEXO_BUILD_APPS=OFF -DVEXO_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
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
    "$bin" -max_total_time="$seconds" -print_final_stats=1 "$corpus" $seeds
done
