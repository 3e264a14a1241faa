#!/usr/bin/env bash
# Installs what is needed, builds PELK, installs it for this user (the VST3 and
# LV2 bundles into ~/.vst3 and ~/.lv2, pelk and pelk-render into ~/.local/bin,
# their man pages, desktop entry and icon under ~/.local/share), and renders a
# short demo mix through PELK.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_BUILD_DIR:-$root/build}"

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Pelk_VST3 Pelk_LV2 Pelk_Standalone pelk-render pelk-editor-picture
cmake --install "$build" --prefix "$HOME/.local"
echo "Installed: ~/.vst3/PELK.vst3, ~/.lv2/PELK.lv2, ~/.local/bin/pelk and ~/.local/bin/pelk-render"

demo="$build/demo"
mkdir -p "$demo"
"$build/tools/render/pelk-render" --make-demo "$demo/demo-mix.wav"
"$build/tools/render/pelk-render" "$demo/demo-mix.wav" "$demo/demo-mix-pelk.wav" --set empuje=10 --set techo=-1
echo "Listen: $demo/demo-mix.wav (before) and $demo/demo-mix-pelk.wav (after)"
