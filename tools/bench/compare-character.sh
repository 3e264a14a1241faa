#!/usr/bin/env bash
# What the limiters do to the sound, at equal loudness: PELK (release 60 ms, auto
# release, release 1 ms), x42 dpl in true-peak mode and LSP Limiter, through one
# LV2 host (tools/bench/lv2/Lv2Host.h, run by lv2-character), on material the
# benchmark makes itself (tools/bench/character/LimiterCharacter.h). Prints a
# markdown table and the CPU. Not timed; the machine's load does not change it.
#
#   tools/bench/compare-character.sh [build-dir] [--pelk-only] [id=value ...]
#
# --pelk-only measures only PELK's rows (a few seconds each, for tuning the release);
# id=value settings (PELK's parameter IDs, e.g. liberacion=30 enlace=50) go to every
# PELK row after its own. Installs x42-plugins, lsp-plugins-lv2, liblilv-dev and
# libebur128-dev with apt only when they are missing, then builds lv2-character,
# character-check and the LV2 bundle in the build folder (configuring it if needed),
# and runs character-check first: the figures are held to known answers before any
# plug-in is measured.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
[ $# -gt 0 ] && shift
pelk_only=0
extra=()
for a in "$@"; do
    if [ "$a" = "--pelk-only" ]; then pelk_only=1; else extra+=("$a"); fi
done

need=()
if [ "$pelk_only" -eq 0 ]; then
    [ -d /usr/lib/lv2/dpl.lv2 ] || need+=(x42-plugins)
    [ -d /usr/lib/lv2/lsp-plugins.lv2 ] || need+=(lsp-plugins-lv2)
fi
pkg-config --exists lilv-0 2> /dev/null || need+=(liblilv-dev)
pkg-config --exists libebur128 2> /dev/null || need+=(libebur128-dev)
. "$root/tools/bench/lv2/prepare.sh"
lv2_install "${need[@]}"
lv2_build "$root" "$build" lv2-character character-check Pelk_LV2

"$build/tools/bench/character-check" > /dev/null || {
    "$build/tools/bench/character-check" | grep -v '^ok' >&2
    exit 1
}

host="$build/tools/bench/lv2-character"

# PELK as a pure limiter: no push, no curve, quality x4, ceiling -1 dBTP; driven
# through its input gain (-12..12 dB, the host makes up any more).
pelk_row() {
    local label="$1"
    shift
    [ "${#extra[@]}" -eq 0 ] || label+=", then ${extra[*]}"
    local settings=(calidad=2 empuje=0 efecto=0 curva=0 techo=-1)
    settings+=("$@" "${extra[@]}")
    "$host" "$pelk" --label "$label" --drive entrada:12 "${settings[@]}"
}

echo "| limiter (equal loudness: the dense mix +6 LU into -1 dBTP) | mean loss (dB) | recovery (ms) | THD 40 Hz +6 | THD 40 Hz +10 | THD 60 Hz +6 | THD 60 Hz +10 | SMPTE IMD | loudest gain (LU) | drive for +6 LU (dB) | output peak (dBTP) |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
pelk_row "PELK, release 60 ms (defaults)"
pelk_row "PELK, auto release" auto=1
pelk_row "PELK, release 1 ms" liberacion=1
if [ "$pelk_only" -eq 0 ]; then
    "$host" "http://gareus.org/oss/lv2/dpl#stereo" --label "x42 dpl, true peak" --drive gain:30 truepeak=1 threshold=-1
    # Threshold -1 dB (0.891 as a factor), oversampling "Full x4 (2L)", automatic
    # level regulation and the gain boost off, the rest as it comes (mode "Herm
    # Thin", lookahead, attack and release 5 ms); input gain as a factor.
    "$host" "http://lsp-plug.in/plugins/lv2/limiter_stereo" --label "LSP Limiter Stereo, Herm Thin, x4" \
        --drive g_in:60:linear th=0.891251 ovs=15 alr=0 boost=0
fi
echo
echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
