#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) in their own build folder and runs each one for a bounded time,
# starting from the seed corpus in tests/fuzz/corpus/ (which is only read: new
# inputs go to a scratch folder). A crash or sanitizer report fails the script
# and leaves the reproducer (crash-*, leak-*, timeout-*) in the build folder.
#
#   bash tools/fuzz.sh [seconds per target, default 60] [target ...]
#   targets: state_blob preset_file theme_file settings_file framework_settings
#
# With PELK_FUZZ_RUNS=N each target instead runs exactly N inputs from a fixed
# seed, so that a run gives the same verdict on any machine (CI does this).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state_blob preset_file theme_file settings_file framework_settings)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELK_SANITIZE=address -DPELK_FUZZ=ON -DPELK_BENCH=OFF
cmake --build "$build" --parallel "${PELK_FUZZ_JOBS:-2}" --target "${targets[@]/#/pelk_fuzz_}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"   # nothing of the user's is read or written
mkdir -p "$HOME"

cd "$build"
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    if [ -n "${PELK_FUZZ_RUNS:-}" ]; then
        bound=(-runs="$PELK_FUZZ_RUNS" -seed=1)
        echo "== fuzzing $t for $PELK_FUZZ_RUNS inputs"
    else
        bound=(-max_total_time="$seconds")
        echo "== fuzzing $t for ${seconds}s"
    fi
    xvfb-run -a "$build/tests/pelk_fuzz_$t" "${bound[@]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch/$t" "$root/tests/fuzz/corpus/$t"
done
echo "fuzzing: no crash, no sanitizer report"
