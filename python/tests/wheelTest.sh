#!/bin/sh
# The Python packaging end to end: wheelTest.sh PYTHON SOURCE MODULE VERSION. Builds the wheel with
# `python3 -m build` from the source tree (packing MODULE, the module the build made), installs it
# into a fresh venv, imports it there from another folder, reads its version from dist-info and
# runs mypy --strict on a typed script against the installed stubs. Exits 77 (CTest's skip) with
# the reason when that Python lacks build, venv or mypy.
set -eu
python=$1
source=$2
built=$3
version=$4
for module in build venv mypy numpy; do
    if ! "$python" -c "import $module" 2>/dev/null; then
        echo "SKIPPED: $python cannot import $module (Debian: python3-$module)"
        exit 77
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1

PELMORA_BUILT_MODULE=$built "$python" -m build --no-isolation --wheel --outdir "$work/dist" "$source" \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
wheel=$(ls "$work"/dist/pelmora-"$version"-*.whl)

"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-index --no-deps --quiet "$wheel"

mkdir "$work/elsewhere"
cd "$work/elsewhere"
"$work/venv/bin/python" - "$work/venv" "$version" <<'PYTHON'
import importlib.metadata
import os
import sys

import pelmora

venv, version = sys.argv[1], sys.argv[2]
assert pelmora.__file__.startswith(os.path.realpath(venv)) or pelmora.__file__.startswith(venv), pelmora.__file__
assert importlib.metadata.version("pelmora") == version == pelmora.__version__
files = {str(f) for f in importlib.metadata.files("pelmora")}
assert {"pelmora.pyi", "pelmora-stubs/__init__.pyi", "pelmora-stubs/py.typed"} <= files, files
print("imported", pelmora.__file__, version)
PYTHON

# The stub is found by a type checker, and a name it does not have is an error.
cp "$source/python/tests/typedExample.py" typed.py
"$python" -m mypy --strict --no-incremental --python-executable "$work/venv/bin/python" typed.py
printf 'pelmora.Machine("x").no_such_method()\n' >>typed.py
if "$python" -m mypy --strict --no-incremental --python-executable "$work/venv/bin/python" typed.py \
    >"$work/mypy.log" 2>&1; then
    echo "mypy found no fault in a call of a method the module does not have"
    exit 1
fi
grep -q 'has no attribute "no_such_method"' "$work/mypy.log"
echo "wheel, venv, import and stubs: ok"
