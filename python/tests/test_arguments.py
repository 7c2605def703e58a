"""Any argument of any type given to the module: a Python exception that says what is wrong, or
what the call does; never a crash, a hang or a file written outside the folder asked for."""
import atexit
import os
import shutil
import tempfile

import pytest

import pelmora
from conftest import make_rom

hypothesis = pytest.importorskip("hypothesis", reason="needs Hypothesis (Debian: python3-hypothesis)")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.configuration import set_hypothesis_home_dir  # noqa: E402

# Hypothesis keeps caches in a folder of its own: a passing one, not the source tree.
_home = tempfile.mkdtemp(prefix="pelmora-hypothesis-")
atexit.register(shutil.rmtree, _home, True)
set_hypothesis_home_dir(_home)

# What a call may raise for an argument it cannot take.
REFUSALS = (TypeError, ValueError, OverflowError, OSError, pelmora.RomError, pelmora.StateError)

# Values of every kind; whole numbers near the edges of the module's ranges among them. Texts
# never hold a slash, so a path stays inside the test's folder.
SMALL = st.integers(min_value=-3, max_value=3)
ANY = st.one_of(
    st.none(), st.booleans(), st.floats(allow_nan=True, allow_infinity=True),
    st.integers(min_value=-2 ** 70, max_value=2 ** 70),
    st.sampled_from([-2 ** 63, -2 ** 31, -1, 0, 1, 255, 256, 2 ** 31 - 1, 2 ** 31, 2 ** 63]),
    st.text(max_size=12).map(lambda t: t.replace("/", "_")),
    st.binary(max_size=12).map(lambda b: b.replace(b"/", b"_")),
    st.lists(st.integers(min_value=-1, max_value=300), max_size=3),
    st.sampled_from(["a", "start", "up", "A=01", "pc=0x0150", "still=2", "ldbb", "0xC000=00"]),
)
# Calls that run passes take only a few (a huge count would be a long run, not a fault).
RUNNING = {"run", "until", "hold"}
METHODS = ["run", "until", "hold", "press", "release", "set_buttons", "clear_events", "screenshot",
           "save_state", "load_state", "save_state_file", "load_state_file", "snapshot", "restore",
           "screen_rgb"]
SETTABLE = ["a", "b", "c", "d", "e", "h", "l", "pc", "sp", "flag_z", "flag_n", "flag_h", "flag_c", "ime",
            "buttons"]


@pytest.fixture
def rom(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return make_rom(tmp_path / "idle.gb", [0x18, 0xFE])


def arguments(method):
    value = st.one_of(ANY, SMALL) if method in RUNNING else ANY
    if method in RUNNING:
        value = value.map(lambda v: v if not isinstance(v, int) or abs(v) <= 3 else 2)
    return st.lists(value, max_size=3)


@settings(max_examples=300, deadline=None, database=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.data())
def test_any_call_is_taken_or_refused(rom, data):
    folder = set(os.listdir("."))
    with pelmora.Machine(rom) as gb:
        for _ in range(4):
            method = data.draw(st.sampled_from(METHODS + SETTABLE))
            try:
                if method in SETTABLE:
                    setattr(gb, method, data.draw(ANY))
                else:
                    getattr(gb, method)(*data.draw(arguments(method)))
            except REFUSALS:
                pass
        gb.run(1)  # the machine still runs after whatever was refused
    assert all(not name.startswith(".pelmora-") for name in set(os.listdir(".")) - folder)


@settings(max_examples=200, deadline=None, database=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(path=ANY)
def test_any_rom_path_is_loaded_or_refused(rom, path):
    try:
        pelmora.Machine(path).close()
    except REFUSALS:
        pass
