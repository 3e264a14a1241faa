#!/usr/bin/env bash
# Builds the Debian package (build/package/pelk_VERSION_ARCH.deb), has lintian
# check it, unpacks it into a scratch root and checks what lands where: the
# bundles, the programs, the man pages, the desktop entry and its icon; runs the
# unpacked programs and plug-ins from there. Then checks the install step's two
# layouts (tools/check-install.sh).
# Nothing is installed on the machine; the scratch folders are removed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${PELK_BUILD_DIR:-$root/build}"
version="$(cat "$root/VERSION")"
uri="https://brosvendaker.com/plugins/pelk"

bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELK_WERROR=ON
cmake --build "$build" --target Pelk_VST3 Pelk_LV2 Pelk_Standalone pelk-render pelk_vst3_host_check

scratch="$(mktemp -d)"
jackd_pid=""
cleanup() {
    if [ -n "$jackd_pid" ]; then kill "$jackd_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
has_file() { [ -f "$1/$2" ] || fail "$2 is missing"; }

#-------------------------------------------------------------------------------
echo "== The package"
rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake -G DEB)
deb="$(ls "$build"/package/pelk_"$version"_*.deb)"
lintian --fail-on error,warning --info "$deb"

dpkg-deb --field "$deb" Package Version Section Depends
[ "$(dpkg-deb --field "$deb" Package)" = pelk ] || fail "the package is not called pelk"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not VERSION's ($version)"
[ "$(dpkg-deb --field "$deb" Section)" = sound ] || fail "the package is not in section sound"
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || fail "the dependencies were not computed (no libc6)"
head -1 "$root/docs/changelog" | grep -q "^pelk ($version) " \
    || fail "docs/changelog has no entry for $version at its top"

#-------------------------------------------------------------------------------
echo "== What lands where"
sys="$scratch/root"
dpkg-deb -x "$deb" "$sys"
for f in usr/lib/lv2/PELK.lv2/manifest.ttl usr/lib/lv2/PELK.lv2/dsp.ttl usr/lib/lv2/PELK.lv2/libPELK.so \
         usr/lib/vst3/PELK.vst3/Contents/x86_64-linux/PELK.so \
         usr/bin/pelk usr/bin/pelk-render usr/share/applications/pelk.desktop \
         usr/share/icons/hicolor/scalable/apps/pelk.svg \
         usr/share/man/man1/pelk.1.gz usr/share/man/man1/pelk-render.1.gz \
         usr/share/doc/pelk/copyright usr/share/doc/pelk/changelog.gz usr/share/doc/pelk/README.md \
         usr/share/doc/pelk/docs/parameters.md usr/share/doc/pelk/docs/pelk-editor.png; do
    has_file "$sys" "$f"
done
# Nothing lands anywhere else.
stray="$(cd "$sys" && find . -type f | sed 's|^\./||' \
    | grep -Ev '^usr/(bin/pelk(-render)?|lib/lv2/PELK\.lv2/.*|lib/vst3/PELK\.vst3/.*|share/applications/pelk\.desktop|share/icons/hicolor/scalable/apps/pelk\.svg|share/man/man1/pelk(-render)?\.1\.gz|share/doc/pelk/.*)$' || true)"
[ -z "$stray" ] || fail "files outside PELK's places: $stray"
for program in pelk pelk-render; do
    [ -x "$sys/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
    file -b "$sys/usr/bin/$program" | grep -q ', stripped' || fail "usr/bin/$program is not stripped"
done

desktop-file-validate "$sys/usr/share/applications/pelk.desktop" || fail "the desktop entry does not validate"
grep -qx 'Exec=pelk' "$sys/usr/share/applications/pelk.desktop" || fail "the desktop entry does not start pelk"
grep -qx 'Icon=pelk' "$sys/usr/share/applications/pelk.desktop" || fail "the desktop entry's icon is not pelk"
cmp -s "$sys/usr/share/icons/hicolor/scalable/apps/pelk.svg" "$root/editor/emblema_pequeno.svg" \
    || fail "the icon is not the emblem"

for page in pelk pelk-render; do
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$sys/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man page $page.1 has errors: $warnings"
done

#-------------------------------------------------------------------------------
echo "== The unpacked programs and plug-ins"
render="$sys/usr/bin/pelk-render"
[ "$("$render" --version)" = "pelk-render $version" ] || fail "pelk-render --version does not say $version"
"$render" --make-demo "$scratch/demo.wav"
"$render" "$scratch/demo.wav" "$scratch/demo-pelk.wav" --set empuje=6 --set techo=-1 >/dev/null
[ -s "$scratch/demo-pelk.wav" ] || fail "the unpacked pelk-render wrote no output"

# The LV2 bundle as a host finds it in the system folder (LV2_PATH alone, so
# that a user's ~/.lv2 cannot stand in for it).
lv2_path="$sys/usr/lib/lv2:/usr/lib/lv2"
listed="$(LV2_PATH="$lv2_path" lv2ls)"
grep -qx "$uri" <<<"$listed" || fail "lv2ls does not list PELK from usr/lib/lv2"
info="$(LV2_PATH="$lv2_path" lv2info "$uri")"
grep -q "Binary: *file://$sys/usr/lib/lv2/PELK.lv2/libPELK.so" <<<"$info" \
    || fail "lv2info does not find PELK's binary in usr/lib/lv2"

# A host runs it: jalv, on a JACK server of its own (the dummy driver), joins
# the server with PELK's ports, then quits when its input ends.
export JACK_DEFAULT_SERVER="pelk-package-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$scratch/jackd.log" 2>&1 &
jackd_pid=$!
if jack_wait -w -t 30 >/dev/null; then
    mkfifo "$scratch/jalv-input"
    LV2_PATH="$lv2_path" HOME="$scratch" jalv -n pelk-package "$uri" <"$scratch/jalv-input" >"$scratch/jalv.log" 2>&1 &
    jalv_pid=$!
    exec 3>"$scratch/jalv-input" # jalv's input, open until it is closed below
    deadline=$((SECONDS + 60))
    until jack_lsp 2>/dev/null | grep -q '^pelk-package:audio_out_1$'; do
        if ! kill -0 "$jalv_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            fail "jalv did not run PELK from usr/lib/lv2: $(tail -5 "$scratch/jalv.log")"
            break
        fi
        sleep 0.2
    done
    exec 3>&-
    wait "$jalv_pid" || fail "jalv did not quit cleanly: $(tail -5 "$scratch/jalv.log")"
else
    fail "the JACK server for jalv did not start: $(tail -5 "$scratch/jackd.log")"
fi
kill "$jackd_pid" 2>/dev/null || true
wait "$jackd_pid" 2>/dev/null || true
jackd_pid=""
unset JACK_DEFAULT_SERVER

xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
HOME="$scratch" xvfb "$build/tests/pelk_vst3_host_check" "$sys/usr/lib/vst3/PELK.vst3" \
    || fail "the unpacked VST3 bundle does not load and run"

# The standalone application starts, shows its window and quits when asked to.
mkdir -p "$scratch/app-home"
cat > "$scratch/start-and-quit.sh" <<'EOF'
app="$1"
"$app" &
pid=$!
deadline=$((SECONDS + 60))
until xwininfo -root -tree 2>/dev/null | grep -q '"PELK"'; do
    if ! kill -0 "$pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
        echo "pelk showed no window" >&2
        kill "$pid" 2>/dev/null
        exit 1
    fi
    sleep 0.2
done
kill -TERM "$pid"
wait "$pid"
EOF
HOME="$scratch/app-home" xvfb bash "$scratch/start-and-quit.sh" "$sys/usr/bin/pelk" \
    || fail "the unpacked pelk does not start, show its window and quit"

#-------------------------------------------------------------------------------
# The install step's two layouts, and the user install's removal.
bash "$root/tools/check-install.sh" "$build" || fail "the install step"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "The package $deb installs what it should, where it should."
