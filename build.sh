#!/usr/bin/env bash
# Pelmora's one entry point for setting up, building, testing and running.
#   ./build.sh test   install what is missing, build, run every test (plain and sanitized)
#   ./build.sh run    install what is missing, build, start pelmora on the demo cartridge (with
#                     no display it says so at once, before installing or building anything)
#   ./build.sh build  build only (no installs)
#   ./build.sh package  install what is missing, build the Debian packages (source and binary) into
#                     build-package/ and run their autopkgtest (docs/packaging.md)
# Warnings are errors only in CI (CI=true) or when asked for (PELMORA_WERROR=1): a newer compiler
# may warn where ours does not. With CI=true, `test` also checks the formatting, builds and runs
# the unit tests with clang, compares a pelmora-headless without the waiting-loop shortcut with
# the main build, and makes the sanitized build from a copy of the tree inside a folder
# of mode 0700 (as a checkout under /root or in a home folder is).
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libpng-dev libgif-dev libacl1-dev libedit-dev
          nlohmann-json3-dev
          libsdl1.2-compat-dev sdcc clang libclang-rt-14-dev
          xvfb xdotool imagemagick zenity libx11-dev x11-utils libsdl2-dev man-db
          pybind11-dev python3-dev python3-numpy python3-pytest python3-build python3-venv python3-mypy
          python3-hypothesis)
PACKAGE_TOOLS=(debhelper dh-python lintian appstream autopkgtest)  # the Debian packages and their checks
CI_PACKAGES=(clang-format git python3)  # the formatting check, the copy of the tree and the
                                        # behaviour comparison, in CI only
JOBS=$(nproc 2>/dev/null || echo 2)

isYes() {
    case "${1,,}" in
    1 | on | true | yes) return 0 ;;
    *) return 1 ;;
    esac
}
isNo() {
    case "${1,,}" in
    0 | off | false | no) return 0 ;;
    *) return 1 ;;
    esac
}
IN_CI=false
isYes "${CI:-}" && IN_CI=true
WERROR=OFF
if $IN_CI || isYes "${PELMORA_WERROR:-}"; then
    WERROR=ON
fi

installMissing() {
    local wanted=("${PACKAGES[@]}" "${PACKAGE_TOOLS[@]}") missing=()
    $IN_CI && wanted+=("${CI_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

buildTree() {  # buildTree DIR [cmake options...]; PELMORA_WERROR is set again each time
    local dir=$1
    shift
    cmake -S . -B "$dir" -DPELMORA_WERROR="$WERROR" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

runTests() {  # runTests DIR [ctest options...]
    local dir=$1
    shift
    (cd "$dir" && ASAN_OPTIONS=halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        ctest --output-on-failure -j "$JOBS" "$@")
    # CTest lists skipped tests without their output: show the reason each one gave.
    awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
         /: Skipped$/ { getline reason; print "Skipped " name ": " reason }
         /^SKIPPED: / { sub(/^SKIPPED: /, ""); print "Skipped " name ": " $0 }' \
        "$dir/Testing/Temporary/LastTest.log"
}

# Every tracked or new C and C++ file must be as clang-format leaves it with the repo's
# .clang-format (Debian 12's clang-format 14 is the reference).
checkFormat() {
    local files=() unformatted=()
    mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if [ ${#unformatted[@]} -ne 0 ]; then
        echo "Formatting check failed: ${#unformatted[@]} file(s) differ from what clang-format makes of them." >&2
        echo "Fix with: clang-format -i FILE... (see the differences with clang-format --dry-run FILE)" >&2
        printf '  %s\n' "${unformatted[@]}" >&2
        exit 1
    fi
    echo "Formatting check: ${#files[@]} files as clang-format leaves them."
}

# A copy of the tree (tracked and new files, no build folders) in a fresh folder of mode 0700,
# printed. There, no other user can reach the programs the build makes, as under /root or in a
# home folder on Debian: the tests that run a program as another user must still pass.
closedCopy() {
    local closed
    closed=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-closed-XXXXXX")
    chmod 0700 "$closed"
    mkdir "$closed/pelmora"
    git ls-files -z --cached --others --exclude-standard |
        tar -c --null -T - --ignore-failed-read -f - | tar -x -C "$closed/pelmora" -f -
    echo "$closed"
}

# The maintainer the Debian packages name, set here only: "$DEBFULLNAME <$DEBEMAIL>" when DEBEMAIL
# is set (DEBEMAIL may hold "Name <address>" alone, as dch takes it), else git's author of this
# tree, else what debian/control says.
packageMaintainer() {
    if [ -n "${DEBEMAIL:-}" ]; then
        if [[ "$DEBEMAIL" == *"<"*">"* ]]; then
            echo "$DEBEMAIL"
        else
            echo "${DEBFULLNAME:-Pelmora developers} <$DEBEMAIL>"
        fi
    elif git rev-parse --is-inside-work-tree >/dev/null 2>&1 && git var GIT_AUTHOR_IDENT >/dev/null 2>&1; then
        git var GIT_AUTHOR_IDENT | sed 's/^\(.*>\) [0-9]* [-+][0-9]*$/\1/'
    else
        sed -n 's/^Maintainer: //p' debian/control
    fi
}

# The upstream source as it stands, without debian/, as an orig tarball TARBALL (xz) whose files
# lie in PREFIX/: in a git checkout, `git archive` of the tracked and new files (the changes not
# committed included, through a scratch index: the real index and HEAD are not touched); in a
# copy without git, tar of the tree without its build folders.
origTarball() {  # origTarball TARBALL PREFIX
    local tarball=$1 prefix=$2
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        local index tree
        index=$(mktemp "${TMPDIR:-/tmp}/pelmora-index-XXXXXX")
        rm -f "$index"
        GIT_INDEX_FILE=$index git add -A .
        GIT_INDEX_FILE=$index git rm -r -q --cached debian
        # (this folder's tree alone, should the checkout hold more than Pelmora)
        tree=$(GIT_INDEX_FILE=$index git write-tree --prefix="$(git rev-parse --show-prefix)")
        rm -f "$index"
        git archive --format=tar --prefix="$prefix/" "$tree" | xz -6 >"$tarball"
    else
        tar -c --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$(dpkg-parsechangelog -S Timestamp)" \
            --exclude=./build --exclude='./build-*' --exclude=./debian --exclude=./.git \
            --transform="s,^\.,$prefix," -f - . | xz -6 >"$tarball"
    fi
}

# The Debian packages, source and binary, built by dpkg-buildpackage from the orig tarball and
# debian/ (so the tree stays clean), without running the tests (`test` runs them): left in
# build-package/.
buildPackage() {
    local version debianVersion work source maintainer
    version=$(sed -n 's/^project(Pelmora VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    debianVersion=$(dpkg-parsechangelog -S Version)
    [ "${debianVersion%-*}" = "$version" ] || {
        echo "debian/changelog's version $debianVersion is not of CMakeLists.txt's $version" >&2
        exit 1
    }
    work=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-package-XXXXXX")
    source=$work/pelmora-$version
    origTarball "$work/pelmora_$version.orig.tar.xz" "pelmora-$version"
    tar -x -C "$work" -f "$work/pelmora_$version.orig.tar.xz"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard -- debian |
            tar -c --null -T - --ignore-failed-read -f - | tar -x -C "$source" -f -
    else
        cp -a debian "$source/"
    fi
    maintainer=$(packageMaintainer)
    local replacement=${maintainer//\\/\\\\}  # as sed's replacement: \, & and | taken literally
    replacement=${replacement//&/\\&}
    replacement=${replacement//|/\\|}
    sed -i "s|^Maintainer: .*|Maintainer: $replacement|" "$source/debian/control"
    sed -i "0,/^ -- .*>  /s|^ -- .*>  | -- $replacement  |" "$source/debian/changelog"
    echo "Building the Debian packages in $source (maintainer: $maintainer)"
    (cd "$source" && DEB_BUILD_OPTIONS="nocheck parallel=$JOBS" dpkg-buildpackage -us -uc -Pnocheck) \
        >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; echo "The package build failed: $work/build.log" >&2; exit 1; }
    rm -rf build-package
    mkdir build-package
    cp "$work"/*.deb "$work"/*.dsc "$work"/*.tar.xz "$work"/*.changes "$work"/*.buildinfo "$work/build.log" \
        build-package/
    rm -rf "$work"
    echo "Debian packages in build-package/: $(cd build-package && echo *.deb *.dsc)"
    runAutopkgtest
}

# The autopkgtest (debian/tests/control) of the packages just built, with the null runner: the
# packages are installed on this machine, tested as installed, and removed again unless they were
# installed before. Results in build-package/autopkgtest/ (its summary: build-package/autopkgtest.summary);
# without autopkgtest, root or with PELMORA_AUTOPKGTEST=no, build-package/autopkgtest.skipped says
# why. One run at a time on a machine (a lock), as they install the same packages.
runAutopkgtest() {
    local debianVersion arch reason=""
    debianVersion=$(dpkg-parsechangelog -S Version)
    arch=$(dpkg --print-architecture)
    if isNo "${PELMORA_AUTOPKGTEST:-}"; then
        reason="PELMORA_AUTOPKGTEST=$PELMORA_AUTOPKGTEST"
    elif ! command -v autopkgtest >/dev/null; then
        reason="autopkgtest is not installed"
    elif [ "$(id -u)" -ne 0 ]; then
        reason="the null runner installs the packages on this machine: that needs root"
    fi
    if [ -n "$reason" ]; then
        echo "SKIPPED: the autopkgtest ($reason)" | tee build-package/autopkgtest.skipped
        return 0
    fi
    echo "Running the autopkgtest on the installed packages (log: build-package/autopkgtest/log)"
    local status=0
    (
        flock -w 900 9 || { echo "another autopkgtest of Pelmora holds the lock" >&2; exit 1; }
        # Looked at under the lock: another run's packages are not taken for ones installed before.
        before=$(dpkg-query -W -f='${Package} ${Status}\n' pelmora python3-pelmora 2>/dev/null | grep -c ' installed$' || true)
        status=0
        autopkgtest "build-package/pelmora_$debianVersion.dsc" "build-package/pelmora_${debianVersion}_$arch.deb" \
            "build-package/python3-pelmora_${debianVersion}_$arch.deb" --output-dir build-package/autopkgtest \
            --summary build-package/autopkgtest.summary -- null >build-package/autopkgtest.log 2>&1 || status=$?
        if [ "$before" -eq 0 ]; then
            dpkg --purge pelmora python3-pelmora >/dev/null 2>&1 || true
        fi
        exit $status
    ) 9>/tmp/pelmora-autopkgtest.lock || status=$?
    cat build-package/autopkgtest.summary 2>/dev/null || true
    if [ $status -ne 0 ]; then
        tail -n 40 build-package/autopkgtest.log >&2
        echo "The autopkgtest failed (status $status): build-package/autopkgtest.log" >&2
        exit 1
    fi
}

case "${1:-}" in
test)
    installMissing
    if $IN_CI; then
        git rev-parse --is-inside-work-tree >/dev/null || { echo "CI's checks need a git checkout" >&2; exit 1; }
        checkFormat
    fi
    buildTree build
    runTests build
    buildPackage
    tools/checkPackage.sh build-package build
    if $IN_CI; then
        # clang, with warnings as errors, and the instruction loop as a plain switch (the form for
        # compilers without label addresses): everything builds, the unit tests pass, and
        # pelmora-headless behaves byte for byte as the GCC build with its label table.
        CC=clang CXX=clang++ buildTree build-clang -DPELMORA_SWITCH_DISPATCH=ON
        runTests build-clang -L unit
        shopt -s nullglob
        demoRoms=(build/demo/*.gb)
        shopt -u nullglob
        tools/compareHeadless.sh build/pelmora-headless build-clang/pelmora-headless "${demoRoms[@]}"
        # The sound unit only listens: with --audio the machine behaves byte for byte as without.
        NEW_OPTIONS="--audio /dev/null" tools/compareHeadless.sh build/pelmora-headless build/pelmora-headless \
            "${demoRoms[@]}"
        # Everything that only watches, switched on and idle, leaves the machine as it is: the sound,
        # debug messages, the trace, the profile, coverage, and conditions on instructions, writes
        # and reads that hold often (each stops the frame there) but never all at once, as
        # 0x0100 always holds 0x00; then the debugger with such breakpoints and watchpoints.
        # 40 passes a run: the watching loops are several times slower.
        tools/compareHeadless.sh --frames 40 --new-options "--audio sound.wav --messages messages.txt \
            --trace trace.txt --trace-last 1000 --profile profile.txt --callgrind callgrind.txt \
            --coverage coverage.txt --fail-if pc=0xFFFF,0x0100=0xFF --fail-if ldbb,0x0100=0xFF \
            --fail-if write=0xC000-0xDFFF,0x0100=0xFF --fail-if read=0xFF00-0xFF7F,0x0100=0xFF" \
            build/pelmora-headless build/pelmora-headless "${demoRoms[@]}"
        printf 'continue\n' >build/debugger-continue.txt
        tools/compareHeadless.sh --frames 40 --new-input build/debugger-continue.txt --new-options "--debug \
            --break '0x0040 if 0x0100=0xFF' --watch 'write 0xC000-0xDFFF if 0x0100=0xFF' \
            --watch 'read 0xFF00-0xFF7F if 0x0100=0xFF'" \
            build/pelmora-headless build/pelmora-headless "${demoRoms[@]}"
        # The waiting-loop shortcut switched off (only pelmora-headless is built): every pass runs
        # instruction by instruction, and the programs must behave byte for byte as with it.
        cmake -S . -B build-plain -DPELMORA_WERROR="$WERROR" -DPELMORA_LOOP_SHORTCUT=OFF \
            -DPELMORA_TESTS=OFF -DPELMORA_DESKTOP=OFF >/dev/null
        cmake --build build-plain -j "$JOBS" --target pelmora-headless
        tools/compareHeadless.sh build/pelmora-headless build-plain/pelmora-headless "${demoRoms[@]}"
        # The sanitized build and its tests, from a copy of the tree in a folder of mode 0700.
        CLOSED=$(closedCopy)
        trap 'rm -rf "$CLOSED"' EXIT
        echo "Sanitized build in $CLOSED/pelmora (folder of mode 0700)"
        (
            cd "$CLOSED/pelmora"
            buildTree build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=ON
            runTests build-sanitize
        )
        rm -rf "$CLOSED"
    else
        buildTree build-sanitize -DCMAKE_BUILD_TYPE=Debug -DPELMORA_SANITIZE=ON
        runTests build-sanitize
    fi
    ./fuzz/run.sh "${PELMORA_FUZZ_SECONDS:-36}"  # ten targets: six minutes in all
    echo "All tests passed."
    ;;
run)
    DEMO_ROM=${DEMO_ROM:-build/demo/demo.gb}  # the demo cartridge built with the programs
    # Said before anything is installed or built: without a display there is nothing to run.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display: pelmora opens a window, and \$DISPLAY and \$WAYLAND_DISPLAY are empty." >&2
        echo "Without a display, build and run the headless program instead, for example:" >&2
        echo "  ./build.sh build && build/pelmora-headless ${DEMO_ROM} --frames 300 --screenshot shot.png" >&2
        exit 1
    fi
    installMissing
    buildTree build
    # The demo cartridge straight away when it is built (it needs SDCC); else the file chooser.
    if [ -f "$DEMO_ROM" ]; then
        exec build/pelmora "$DEMO_ROM"
    fi
    exec build/pelmora
    ;;
build)
    buildTree build
    ;;
package)
    installMissing
    buildPackage
    ;;
*)
    echo "usage: $0 test|run|build|package" >&2
    exit 2
    ;;
esac
