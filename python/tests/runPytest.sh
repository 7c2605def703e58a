#!/bin/sh
# Runs the Python module's pytest suite with the given Python: runPytest.sh PYTHON TESTDIR.
# Exits 77 (CTest's skip) with the reason when that Python lacks pytest or numpy.
python=$1
tests=$2
if [ -n "${PELMORA_PYTHON_SKIP:-}" ]; then
    echo "SKIPPED: $PELMORA_PYTHON_SKIP"
    exit 77
fi
for module in pytest numpy; do
    if ! "$python" -c "import $module" 2>/dev/null; then
        echo "SKIPPED: $python cannot import $module (Debian: python3-$module)"
        exit 77
    fi
done
# Nothing is written into the source tree (no bytecode caches, no pytest cache).
export PYTHONDONTWRITEBYTECODE=1
exec "$python" -m pytest -q -p no:cacheprovider "$tests"
