#!/usr/bin/env bash
# Checks the install step of a build, into scratch folders: one user's install
# (--prefix ~/.local for a scratch HOME) lands where hosts and the desktop look
# for it and its uninstall removes all of it; a system install (--prefix
# /usr/local, under DESTDIR) lands in lib/lv2, lib/vst3, bin and share.
#   tools/check-install.sh [build folder]
# The build's own install manifest (of a real install) is kept as it was.
set -euo pipefail
build="$(cd "${1:-$(dirname "$0")/../build}" && pwd)"
uri="https://brosvendaker.com/plugins/pelk"

scratch="$(mktemp -d)"
manifest="$build/install_manifest.txt"
if [ -f "$manifest" ]; then cp -p "$manifest" "$scratch/manifest"; fi
restore() {
    if [ -f "$scratch/manifest" ]; then cp -p "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$scratch"
}
trap restore EXIT

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
has_files() {
    local base="$1"
    shift
    for f in "$@"; do [ -f "$base/$f" ] || fail "$f is missing from $base"; done
}
for_prefix() { # the files under a prefix, whichever layout
    echo bin/pelk bin/pelk-render share/applications/pelk.desktop share/icons/hicolor/scalable/apps/pelk.svg \
         share/man/man1/pelk.1.gz share/man/man1/pelk-render.1.gz share/doc/pelk/copyright share/doc/pelk/changelog.gz
}
bundles="PELK.lv2/manifest.ttl PELK.lv2/dsp.ttl PELK.lv2/libPELK.so"
vst3="PELK.vst3/Contents/x86_64-linux/PELK.so"

echo "== One user's install"
home="$scratch/home"
mkdir -p "$home"
HOME="$home" cmake --install "$build" --prefix "$home/.local" >/dev/null
# shellcheck disable=SC2046
has_files "$home/.local" $(for_prefix)
# shellcheck disable=SC2086
has_files "$home/.lv2" $bundles
has_files "$home/.vst3" "$vst3"
[ -z "$(ls -A "$home/.local/lib" 2>/dev/null)" ] || fail "the bundles went to ~/.local/lib, where hosts do not look"
listed="$(LV2_PATH="$home/.lv2:/usr/lib/lv2" lv2ls)"
grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list PELK from ~/.lv2"
"$home/.local/bin/pelk-render" --version | grep -q '^pelk-render ' || fail "the installed pelk-render does not run"

echo "== Its uninstall"
HOME="$home" cmake --build "$build" --target uninstall >/dev/null
left="$(cd "$home" && find . -type f -o -name 'PELK.*' -o -path '*/doc/pelk')"
[ -z "$left" ] || fail "the uninstall left: $left"

echo "== A system install"
sys="$scratch/sys"
DESTDIR="$sys" cmake --install "$build" --prefix /usr/local >/dev/null
# shellcheck disable=SC2046
has_files "$sys/usr/local" $(for_prefix)
# shellcheck disable=SC2086
has_files "$sys/usr/local/lib/lv2" $bundles
has_files "$sys/usr/local/lib/vst3" "$vst3"
[ -z "$(cd "$sys" && find . -path ./usr/local -prune -o -type f -print)" ] || fail "files outside the prefix"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "Both layouts install where they should."
