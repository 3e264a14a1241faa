#!/usr/bin/env bash
# PELK's LV2 bundle (editor closed) against Debian's x42 dpl limiter in true-peak
# mode, through one host (tools/bench/lv2/Lv2Bench.cpp), on the same 30 s of stereo
# 48 kHz material in 512-sample blocks, on one core. The plug-ins take turns within
# each round so that the machine's drifting speed hits them alike; the table gives
# the median real-time factor of each and the ratios.
#
#   tools/bench/compare-dpl.sh [build-dir] [rounds]      (default: build 5)
#
# Installs x42-plugins and liblilv-dev with apt only when they are missing, then
# builds lv2-bench and the LV2 bundle in the build folder (configuring it if needed).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
rounds="${2:-5}"
core="${PELK_BENCH_CORE:-1}"

need=()
[ -d /usr/lib/lv2/dpl.lv2 ] || need+=(x42-plugins)
pkg-config --exists lilv-0 2> /dev/null || need+=(liblilv-dev)
. "$root/tools/bench/lv2/prepare.sh"
lv2_install "${need[@]}"
lv2_build "$root" "$build" lv2-bench Pelk_LV2
host="$build/tools/bench/lv2-bench"
dpl="http://gareus.org/oss/lv2/dpl#stereo"

# 6 dB into both; dpl's threshold and PELK's ceiling at -1 dBTP.
run() { taskset -c "$core" "$host" "$@" --seconds 30 2> /dev/null; }
run_pelk() { run "$pelk" "calidad=$1" empuje=6 techo=-1; }
run_dpl() { run "$dpl" truepeak=1 gain=6 threshold=-1; }

declare -A results
for ((r = 0; r < rounds; ++r)); do
    results[dpl]+="$(run_dpl) "
    for q in 0 2 4; do
        results[$q]+="$(run_pelk $q) "
    done
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
d="$(echo "${results[dpl]}" | median)"

echo "| plug-in (30 s stereo 48 kHz, 512-sample blocks, one core, median of $rounds rounds) | x real time | PELK / dpl speed |"
echo "|---|---|---|"
printf "| x42 dpl, true peak | %.0fx | |\n" "$d"
for q in 0 2 4; do
    v="$(echo "${results[$q]}" | median)"
    awk -v q="$((1 << q))" -v v="$v" -v d="$d" 'BEGIN { printf "| PELK x%d | %.0fx | %.2f |\n", q, v, v / d }'
done
