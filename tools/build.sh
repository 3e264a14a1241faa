#!/usr/bin/env bash
# Installs what is needed, builds PELK and installs the VST3 and LV2 bundles
# into ~/.vst3 and ~/.lv2.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Pelk_VST3 Pelk_LV2 Pelk_Standalone
cmake --install "$build"
echo "Installed: ~/.vst3/PELK.vst3 and ~/.lv2/PELK.lv2"
