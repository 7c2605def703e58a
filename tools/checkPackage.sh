#!/usr/bin/env bash
# checkPackage.sh FOLDER BUILD: checks the Debian packages in FOLDER (as ./build.sh package leaves
# them: source and binaries) against the tree and the programs of the CMake build BUILD:
#   - the licence: LICENSE, debian/copyright (every file), the AppStream metadata and the packages'
#     copyright files all say MIT (Expat), in the same words;
#   - lintian says nothing on the source and binary packages, at --pedantic with the
#     experimental tags (overrides, each with its reason, in debian/);
#   - the version is the one CMakeLists.txt sets, with the Debian revision in the package, and
#     CHANGELOG.md, debian/changelog and the AppStream release list start with it;
#   - the package holds exactly the expected files, and depends on the runtime libraries alone;
#   - unpacked, pelmora-headless --version and pelmora --version print that version, and a
#     60-frame run of the demo gives the same report, state and picture as BUILD's program;
#   - python3-pelmora_VERSION_ARCH.deb, when there: its files and dependencies, and the unpacked
#     module's version and 60 frames of the demo, drawn as pelmora-headless draws them;
#   - the debug symbols of the programs and of the Python module are in the -dbgsym packages;
#   - the manual pages format without warnings, and pelmora(6) names every key-file action that
#     pelmora --help lists; the AppStream metadata validates offline;
#   - the autopkgtest run by ./build.sh package passed, where it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
FOLDER=$1 BUILD=$2
fail() {
    echo "checkPackage: $*" >&2
    exit 1
}

version=$(sed -n 's/^project(Pelmora VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"
debianVersion=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "${debianVersion%-*}" = "$version" ] && [ "$debianVersion" != "$version" ] ||
    fail "debian/changelog's newest entry is $debianVersion, not $version with a Debian revision"
debs=("$FOLDER"/pelmora_"$debianVersion"_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no pelmora_${debianVersion}_*.deb in $FOLDER"
echo "Checking $deb"

# One version everywhere.
[ "$(dpkg-deb -f "$deb" Version)" = "$debianVersion" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), debian/changelog says $debianVersion"
released=$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' CHANGELOG.md | head -n 1)
[ "$released" = "$version" ] || fail "CHANGELOG.md's newest release is '$released', not $version"
metainfo=data/local.pelmora.Pelmora.metainfo.xml
grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$metainfo" ||
    fail "$metainfo lists no release $version with its date"

# One licence, in the same words everywhere: MIT, which Debian calls Expat.
grep -qx 'MIT License' LICENSE || fail "LICENSE is not the MIT licence"
grep -qx 'Copyright (c) 20[0-9][0-9] the Pelmora developers' LICENSE || fail "LICENSE names no copyright holder"
licenceText() {  # the licence's paragraphs from "Permission" on, one word a line
    sed -n '/^ *Permission is hereby granted/,$p' | sed 's/^ *//; s/^\.$//' | tr -s ' \n' '\n\n'
}
[ "$(grep '^License:' debian/copyright | sort -u)" = "License: Expat" ] ||
    fail "debian/copyright names another licence than Expat: $(grep '^License:' debian/copyright | sort -u)"
grep -qx 'Files: \*' debian/copyright || fail "debian/copyright has no stanza for every file (Files: *)"
[ "$(licenceText <LICENSE)" = "$(awk 'BEGIN { RS = "" } /^License: Expat\n/' debian/copyright | licenceText)" ] ||
    fail "debian/copyright's Expat text differs from LICENSE"
year=$(sed -n 's/^Copyright (c) \([0-9]*\) .*/\1/p' LICENSE)
[ "$(sed -n 's/^Copyright: //p' debian/copyright | sort -u)" = "$year the Pelmora developers" ] ||
    fail "debian/copyright's Copyright fields are not LICENSE's '$year the Pelmora developers'"
for field in project_license metadata_license; do
    grep -q "<$field>MIT</$field>" "$metainfo" || fail "$metainfo: $field is not MIT"
done

# lintian on the source and binary packages: no tag at all, up to the pedantic and experimental
# ones (the few that cannot be helped yet are overridden in debian/, each with its reason).
changes=$FOLDER/pelmora_${debianVersion}_$(dpkg-deb -f "$deb" Architecture).changes
grep -q '\.dsc$' "$changes" || fail "$changes lists no source package"
tags=$(lintian --pedantic -I -E --display-experimental --fail-on none "$changes" 2>/dev/null) ||
    fail "lintian could not check $changes"
[ -z "$tags" ] || fail "lintian tags on the packages:
$tags"

# Exactly these files (directories aside): a file added to the install must be added here too.
expected="./usr/bin/pelmora
./usr/bin/pelmora-headless
./usr/share/applications/pelmora.desktop
./usr/share/doc/pelmora/README.md.gz
./usr/share/doc/pelmora/changelog.Debian.gz
./usr/share/doc/pelmora/changelog.gz
./usr/share/doc/pelmora/copyright
./usr/share/icons/hicolor/scalable/apps/pelmora.svg
./usr/share/lintian/overrides/pelmora
./usr/share/man/man6/pelmora-headless.6.gz
./usr/share/man/man6/pelmora.6.gz
./usr/share/metainfo/local.pelmora.Pelmora.metainfo.xml"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$actual" = "$expected" ] || fail "the package's files differ from the expected list:
$(diff <(echo "$expected") <(echo "$actual") || true)"

# Runtime libraries only: SDL 1.2 through sdl12-compat, libpng, giflib, C and C++ runtime; zenity,
# which pelmora does without, recommended.
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in libsdl1.2-compat-shim libpng16-16 libgif7; do
    [[ ", $depends," == *", $wanted"[\ ,]* ]] || fail "Depends lacks $wanted: $depends"
done
[[ "$depends" != *-dev* ]] || fail "Depends names a development package: $depends"
[[ ", $depends," != *", zenity"[\ ,]* ]] || fail "Depends names zenity, which pelmora does without"
[ "$(dpkg-deb -f "$deb" Recommends)" = zenity ] || fail "pelmora does not recommend zenity alone"
[ "$(dpkg-deb -f "$deb" Multi-Arch)" = foreign ] || fail "pelmora is not Multi-Arch: foreign"

# Unpacked, the programs run.
unpacked=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-unpacked-XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
cmp -s debian/copyright "$unpacked/usr/share/doc/pelmora/copyright" ||
    fail "the package's copyright file is not debian/copyright"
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
pythonDebs=("$FOLDER"/python3-pelmora_"$debianVersion"_*.deb)
pythonDeb=${pythonDebs[0]}
if [ -f "$pythonDeb" ]; then
    echo "Checking $pythonDeb"
    actual=$(dpkg-deb --fsys-tarfile "$pythonDeb" | tar -t | grep -v '/$' | sort)
    expected="./usr/lib/python3/dist-packages/pelmora-stubs/__init__.pyi
./usr/lib/python3/dist-packages/pelmora-stubs/py.typed
./usr/lib/python3/dist-packages/pelmora.cpython-*-linux-gnu.so
./usr/lib/python3/dist-packages/pelmora.pyi
./usr/share/doc/python3-pelmora/changelog.Debian.gz
./usr/share/doc/python3-pelmora/changelog.gz
./usr/share/doc/python3-pelmora/copyright
./usr/share/lintian/overrides/python3-pelmora"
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

# The debug symbols dh_strip took out of each program and of the module: in the -dbgsym package,
# under the binary's build id, with the debugging information and the internal functions' names.
debugSymbolsOf() {  # debugSymbolsOf BINARY DBGSYM_DEB
    local id debugFile
    id=$(readelf -n "$1" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
    [ -n "$id" ] || fail "$(basename "$1") has no build id"
    [ -f "$2" ] || fail "no $(basename "$2") beside the package"
    debugFile=$unpacked/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    dpkg-deb -x "$2" "$unpacked/dbgsym"
    [ -f "$debugFile" ] || fail "$(basename "$2") has no debug file for $(basename "$1") (build id $id)"
    # (read whole, not through grep -q: an early end of the pipe fails it under pipefail)
    [[ "$(readelf -S "$debugFile" 2>/dev/null)" == *' .debug_info '* ]] ||
        fail "$(basename "$2"): the debug file of $(basename "$1") has no debugging information"
    [[ "$(nm "$debugFile" 2>/dev/null)" == *' t '* ]] ||
        fail "$(basename "$2"): the debug file of $(basename "$1") names no internal function"
    [ -z "$(nm "$1" 2>/dev/null)" ] || fail "$(basename "$1") is packaged with its symbol table (not stripped)"
}
debugSymbolsOf "$unpacked/usr/bin/pelmora" "$FOLDER/pelmora-dbgsym_${debianVersion}_$(dpkg-deb -f "$deb" Architecture).deb"
debugSymbolsOf "$unpacked/usr/bin/pelmora-headless" "$FOLDER/pelmora-dbgsym_${debianVersion}_$(dpkg-deb -f "$deb" Architecture).deb"
if [ -f "$pythonDeb" ]; then
    debugSymbolsOf "$(echo "$unpacked"/usr/lib/python3/dist-packages/pelmora.*.so)" \
        "$FOLDER/python3-pelmora-dbgsym_${debianVersion}_$(dpkg-deb -f "$deb" Architecture).deb"
fi
echo "The programs' and the module's debug symbols are in the -dbgsym packages"

# The manual pages and the AppStream metadata as installed.
# tests/manPages.sh: without warnings, and every option and key-file action of --help named.
tests/manPages.sh "$unpacked/usr/share/man/man6/pelmora.6.gz" "$unpacked/usr/bin/pelmora" \
    "$unpacked/usr/share/man/man6/pelmora-headless.6.gz" "$unpacked/usr/bin/pelmora-headless" ||
    fail "the packaged manual pages do not format cleanly or miss what --help lists"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/local.pelmora.Pelmora.metainfo.xml" ||
    fail "the AppStream metadata does not validate"
# The autopkgtest that ./build.sh package ran: every test passed (none skipped, none superficial).
# Only where it could not run (no root, no autopkgtest) is it left out, and never in CI.
if [ -f "$FOLDER/autopkgtest.summary" ]; then
    tests=$(grep -c . "$FOLDER/autopkgtest.summary" || true)
    expectedTests=$(grep -c '^Test-Command:' debian/tests/control || true)
    [ "$tests" -eq "$expectedTests" ] && ! grep -qv ' PASS$' "$FOLDER/autopkgtest.summary" ||
        fail "the autopkgtest did not pass all of debian/tests/control's $expectedTests tests:
$(cat "$FOLDER/autopkgtest.summary")"
    echo "The autopkgtest passed: $tests tests on the installed packages"
elif [ -f "$FOLDER/autopkgtest.skipped" ] && [ "${CI:-}" != true ]; then
    cat "$FOLDER/autopkgtest.skipped"
else
    fail "the autopkgtest did not run (see ./build.sh package)"
fi
echo "Package check passed: $(basename "$deb")"
