#!/usr/bin/env bash
# Runs the Windows test host (tests/windows) under Debian's Wine against the
# cross-built PELK.vst3, in a fresh Wine prefix that is removed afterwards.
# Build both first with tools/build-windows.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_WINDOWS_BUILD_DIR:-$root/build-win}"
bundle="$build/Pelk_artefacts/Release/VST3/PELK.vst3"
host="$build/tests/windows/pelk_vst3_host_check.exe"

for f in "$bundle" "$host"; do
    [ -e "$f" ] || { echo "missing $f: run tools/build-windows.sh first" >&2; exit 1; }
done

# The module ships without debugging sections.
module="$bundle/Contents/x86_64-win/PELK.vst3"
if x86_64-w64-mingw32-objdump -h "$module" | grep -q '[.]debug_'; then
    echo "FAILED: $module carries debugging sections" >&2
    exit 1
fi

prefix="$(mktemp -d "${TMPDIR:-/tmp}/pelk-wine.XXXXXX")"
cleanup() { WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
trap cleanup EXIT

# 64-bit only, quiet, and no offer to install Wine's .NET or HTML engines.
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Windows sees the Linux file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The framework's message window wants a display: a virtual one, kept until
# Wine's server has finished with it.
timeout 900 xvfb-run -a bash -c 'wine "$1" "$2"; status=$?; wineserver -w; exit $status' \
    run-host "$host" "$(windows_path "$bundle")"
