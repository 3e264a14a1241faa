# Sourced by the LV2 comparisons (compare-dpl.sh, compare-character.sh).

# lv2_install PACKAGE...: installs the Debian packages named (those found missing)
# with apt; nothing when none is named.
lv2_install() {
    [ $# -gt 0 ] || return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@" > /dev/null
}

# lv2_build ROOT BUILD TARGET...: configures the build folder if it is new (else
# again, so that CMake finds what was just installed), builds the targets, and sets
# LV2_PATH to the built PELK bundle's folder and Debian's, and pelk to its URI.
lv2_build() {
    local root="$1" build="$2"
    shift 2
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
    else
        cmake -S "$root" -B "$build" > /dev/null
    fi
    cmake --build "$build" --target "$@" > /dev/null

    local bundle
    bundle="$(dirname "$(find "$build" -path '*/LV2/PELK.lv2' -type d | head -n 1)")"
    export LV2_PATH="$bundle:/usr/lib/lv2"
    pelk="$(sed -n 's/^set(PELK_LV2_URI "\(.*\)")$/\1/p' "$root/CMakeLists.txt")"
}
