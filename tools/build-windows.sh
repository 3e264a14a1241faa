#!/usr/bin/env bash
# Cross-builds PELK.vst3 for Windows x86-64 with Debian's MinGW-w64 toolchain,
# into build-win/Pelk_artefacts/Release/VST3/PELK.vst3, together with the
# Windows test host that tools/test-windows.sh runs under Wine.
#
# Debian's JUCE expects the system's zlib, libpng and libjpeg. zlib for MinGW is
# packaged; libpng and libjpeg are built here from Debian's own source packages
# (apt-get source) and installed, static, into build-win/deps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_WINDOWS_BUILD_DIR:-$root/build-win}"
deps="$build/deps"
toolchain="$root/cmake/MinGW-w64-x86_64.cmake"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

bash "$root/tools/install-deps.sh"
bash "$root/tools/install-deps.sh" "$root/tools/debian-packages-windows.txt"

# apt-get source needs the source indexes: mirror each binary entry as deb-src.
add_source_indexes()
{
    if grep -rqsE '^\s*(deb-src\s|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        return
    fi

    local tmp
    tmp="$(mktemp)"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed -E 's/^Types:\s*deb\s*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$tmp"
        $sudo install -m 644 "$tmp" /etc/apt/sources.list.d/pelk-deb-src.sources
    else
        grep -hE '^\s*deb\s' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | sed -E 's/^\s*deb\s/deb-src /' > "$tmp"
        $sudo install -m 644 "$tmp" /etc/apt/sources.list.d/pelk-deb-src.list
    fi
    rm -f "$tmp"
    $sudo apt-get update -q
}

# fetch_source <source package>: unpacks Debian's source (patches applied) once.
# The newest version listed first; should a mirror lack its files, the next one.
fetch_source()
{
    local package="$1" dir="$deps/src/$1" version
    if [ -f "$dir/.unpacked" ]; then return; fi
    add_source_indexes
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV | uniq); do
        rm -rf "$dir" && mkdir -p "$dir"
        if (cd "$dir" && apt-get source -q "$package=$version"); then
            touch "$dir/.unpacked"
            return
        fi
    done
    echo "could not fetch Debian's source of $package" >&2
    exit 1
}

# cross_build <name> <source dir> <cmake options...>: a static build into $deps.
cross_build()
{
    local name="$1" src="$2"
    shift 2
    if [ -f "$deps/.built-$name" ]; then return; fi
    cmake -S "$src" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@"
    cmake --build "$deps/build/$name"
    cmake --install "$deps/build/$name"
    touch "$deps/.built-$name"
}

source_dir() { find "$deps/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

fetch_source libjpeg-turbo
cross_build jpeg "$(source_dir libjpeg-turbo)" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF
# As Debian's libjpeg62-turbo-dev does: JUCE's loader reads the internal header.
install -m 644 "$(source_dir libjpeg-turbo)/jpegint.h" "$deps/include/"
# JUCE includes jpeglib.h inside a namespace of its own, after windows.h, and
# looks for `boolean` there: declare it there even when Windows' rpcndr.h has
# (the same type, unsigned char, that the library was compiled with).
sed -i 's|^#ifndef __RPCNDR_H__ .*$|#if 1 /* declared in the including namespace too */|' "$deps/include/jconfig.h"

fetch_source libpng1.6
cross_build png "$(source_dir libpng1.6)" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPELK_WINDOWS_DEPS="$deps" -DPELK_BENCH=OFF
cmake --build "$build" --target Pelk_VST3 pelk_vst3_host_check
echo "Built: $build/Pelk_artefacts/Release/VST3/PELK.vst3"
