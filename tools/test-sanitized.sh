#!/usr/bin/env bash
# Builds the engine, processor and renderer tests with the address and undefined-behaviour
# sanitizers, in their own build folder, and runs them: a sanitizer report, a
# leak included, fails the run. CI runs this after tools/test.sh.
#
#   bash tools/test-sanitized.sh
#
# PELK_JOBS bounds the compile jobs and the tests run at once (default: one of
# each per processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${PELK_JOBS:-$(nproc)}"

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_SANITIZE=address
cmake --build "$build" --parallel "$jobs" --target pelk_engine_tests pelk_shell_tests pelk_tools_tests

cd "$build"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --parallel "$jobs" -L '^(engine|shell|tools)$'
