#!/usr/bin/env bash
# checkPackage.sh FOLDER BUILD: checks the Debian package pelmora_VERSION_ARCH.deb in FOLDER (as
# ./build.sh package leaves it) against the tree and the programs of the CMake build BUILD:
#   - lintian reports no error (warnings and the rest are shown);
#   - the version is the one CMakeLists.txt sets, and CHANGELOG.md, debian/changelog and the
#     AppStream release list start with it;
#   - the package holds exactly the expected files, and depends on the runtime libraries alone;
#   - unpacked, pelmora-headless --version and pelmora --version print that version, and a
#     60-frame run of the demo gives the same report, state and picture as BUILD's program;
#   - python3-pelmora_VERSION_ARCH.deb, when there: its files and dependencies, and the unpacked
#     module's version and 60 frames of the demo, drawn as pelmora-headless draws them;
#   - the manual pages format without warnings; the AppStream metadata validates offline.
set -euo pipefail
cd "$(dirname "$0")/.."
FOLDER=$1 BUILD=$2
fail() {
    echo "checkPackage: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(Pelmora VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
debs=("$FOLDER"/pelmora_"$version"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no pelmora_${version}_*.deb in $FOLDER"
echo "Checking $deb"

# One version everywhere.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), CMakeLists.txt says $version"
[ "$(dpkg-parsechangelog -l debian/changelog -S Version)" = "$version" ] ||
    fail "debian/changelog's newest entry is not $version"
released=$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' CHANGELOG.md | head -n 1)
[ "$released" = "$version" ] || fail "CHANGELOG.md's newest release is '$released', not $version"
grep -q "<release version=\"$version\"" data/pelmora.metainfo.xml ||
    fail "data/pelmora.metainfo.xml lists no release $version"

# lintian: errors fail; what else it says is shown (docs/packaging.md lists the warnings left and why).
changes=${deb%.deb}.changes
lintian --fail-on error --display-info "$changes" ||
    fail "lintian found errors in the package"

# Exactly these files (directories aside): a file added to the install must be added here too.
expected="./usr/bin/pelmora
./usr/bin/pelmora-headless
./usr/share/applications/pelmora.desktop
./usr/share/doc/pelmora/changelog.gz
./usr/share/doc/pelmora/copyright
./usr/share/icons/hicolor/scalable/apps/pelmora.svg
./usr/share/man/man6/pelmora-headless.6.gz
./usr/share/man/man6/pelmora.6.gz
./usr/share/metainfo/pelmora.metainfo.xml"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$actual" = "$expected" ] || fail "the package's files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# Runtime libraries only: SDL 1.2 through sdl12-compat, libpng, giflib, zenity, C and C++ runtime.
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libsdl1.2-compat-shim libpng16-16 libgif7 zenity; do
    [[ ", $depends," == *", $wanted"[\ ,]* ]] || fail "Depends lacks $wanted: $depends"
done
[[ "$depends" != *-dev* ]] || fail "Depends names a development package: $depends"

# Unpacked, the programs run.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-unpacked-XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
[ "$("$unpacked/usr/bin/pelmora-headless" --version)" = "pelmora-headless $version" ] ||
    fail "the unpacked pelmora-headless --version says '$("$unpacked/usr/bin/pelmora-headless" --version)'"
[ "$("$unpacked/usr/bin/pelmora" --version)" = "pelmora $version" ] ||
    fail "the unpacked pelmora --version says '$("$unpacked/usr/bin/pelmora" --version)'"
demo=$BUILD/demo/demo.gb
if [ -f "$demo" ]; then
    runDemo() {  # runDemo PROGRAM FOLDER: 60 frames, the report, state and raw picture in FOLDER
        mkdir -p "$2"
        "$1" "$demo" --frames 60 --state "$2/state.json" --framebuffer "$2/frame.pgm" >"$2/report" ||
            fail "$1 ended with status $? on 60 frames of $demo"
    }
    runDemo "$unpacked/usr/bin/pelmora-headless" "$unpacked/run-packaged"
    runDemo "$BUILD/pelmora-headless" "$unpacked/run-built"
    diff -r "$unpacked/run-packaged" "$unpacked/run-built" >/dev/null ||
        fail "60 frames of $demo: the packaged pelmora-headless differs from $BUILD's"
    echo "60 frames of the demo: the packaged pelmora-headless writes what $BUILD's does"
else
    echo "SKIPPED: the 60-frame run of the demo ($demo was not built: SDCC missing)"
fi

# python3-pelmora, when the build made it (the module needs pybind11): its files, its dependencies,
# and the unpacked module imported and run on the demo as pelmora-headless runs it.
pythonDebs=("$FOLDER"/python3-pelmora_"$version"_*.deb)
pythonDeb=${pythonDebs[0]}
if [ -f "$pythonDeb" ]; then
    echo "Checking $pythonDeb"
    actual=$(dpkg-deb --fsys-tarfile "$pythonDeb" | tar -t | grep -v '/$' | sort)
    expected="./usr/lib/python3/dist-packages/pelmora.cpython-*-linux-gnu.so
./usr/share/doc/python3-pelmora/changelog.gz
./usr/share/doc/python3-pelmora/copyright"
    mapfile -t actualLines <<<"$actual"
    mapfile -t expectedLines <<<"$expected"
    matches=${#actualLines[@]}
    for i in "${!expectedLines[@]}"; do
        # shellcheck disable=SC2053  # the expected line is a pattern
        [[ ${actualLines[$i]:-} == ${expectedLines[$i]} ]] || matches=-1
    done
    [ "$matches" -eq ${#expectedLines[@]} ] || fail "python3-pelmora's files differ from the expected list:
$actual"
    depends=$(dpkg-deb -f "$pythonDeb" Depends)
    [[ ", $depends," == *", python3-numpy,"* && ", $depends," == *", python3 "* ]] ||
        fail "python3-pelmora's Depends lacks python3 or python3-numpy: $depends"
    [[ "$depends" != *-dev* ]] || fail "python3-pelmora's Depends names a development package: $depends"
    dpkg-deb -x "$pythonDeb" "$unpacked"
    if [ -f "$demo" ]; then
        "$unpacked/usr/bin/pelmora-headless" "$demo" --quiet --frames 60 --screenshot "$unpacked/headless.png"
        # Debian's python3, which the package is for (a python3 of pyenv may come first on PATH).
        modules=$unpacked/usr/lib/python3/dist-packages
        PYTHONPATH=$modules /usr/bin/python3 - "$demo" "$unpacked/module.png" "$version" "$modules" <<'PYTHON' ||
import sys
import pelmora
rom, picture, version, modules = sys.argv[1:]
assert pelmora.__file__.startswith(modules + "/"), f"imported {pelmora.__file__}, not the unpacked module"
assert pelmora.__version__ == version, f"pelmora.__version__ is {pelmora.__version__}, not {version}"
with pelmora.Machine(rom) as machine:
    machine.run(60)
    machine.screenshot(picture)
PYTHON
            fail "the unpacked module did not run the demo"
        cmp -s "$unpacked/headless.png" "$unpacked/module.png" ||
            fail "60 frames of $demo: the packaged module's screenshot differs from pelmora-headless's"
        echo "60 frames of the demo: the packaged module draws what the packaged pelmora-headless draws"
    fi
fi

# The manual pages and the AppStream metadata as installed.
for page in "$unpacked"/usr/share/man/man6/*.6.gz; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
    [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
done
# The id is not a reverse domain name: the project has no domain of its own yet (see docs/packaging.md).
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$unpacked/usr/share/metainfo/pelmora.metainfo.xml" || fail "the AppStream metadata does not validate"
echo "Package check passed: $(basename "$deb")"
