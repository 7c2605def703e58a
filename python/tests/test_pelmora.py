"""The pelmora module against pelmora-headless, and its rules for keys, views, errors and lifetime."""
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import pelmora
from conftest import demo_rom, make_rom, run_headless

# The Python button names and the input script's names for the same keys.
SCRIPT_NAMES = {"a": "button-a", "b": "button-b", "select": "select", "start": "start",
                "up": "up", "down": "down", "left": "left", "right": "right"}
# loop: JR loop
IDLE_CODE = [0x18, 0xFE]
# LD A,0x11; LDH (0x40),A (display off, background tiles at 0x8000); loop: LD HL,0xC000; INC (HL); JR loop
DISPLAY_OFF_CODE = [0x3E, 0x11, 0xE0, 0x40, 0x21, 0x00, 0xC0, 0x34, 0x18, 0xFA]

README_SCRIPT = ("30:down:right,70:up:right,80:down:x,110:up:x,120:down:up,140:up:up,150:down:left,"
                 "190:up:left,200:down:z,230:up:z")


def python_events(script):
    """An input script as (frame, method, name) with the module's names."""
    events = []
    for item in filter(None, script.split(",")):
        frame, action, key = item.split(":")
        if key in ("f2", "f3"):
            events.append((int(frame), "fast" if key == "f2" else "normal", None))
            continue
        keyboard = {"x": "button-a", "z": "button-b", "a": "select", "s": "start"}.get(key, key)
        name = next(n for n, s in SCRIPT_NAMES.items() if s == keyboard)
        events.append((int(frame), "press" if action == "down" else "release", name))
    return events


def run_like_headless(gb, frames, script, render_from):
    """Queues each event of the script before the pass of its frame, as pelmora-headless takes
    them; passes before render_from run with render=False."""
    events = python_events(script)
    for frame in range(frames):
        for at, method, name in events:
            if at == frame:
                getattr(gb, method)(*([name] if name else []))
        gb.run(1, render=frame >= render_from)


def machine_state(gb):
    return {"A": gb.a, "B": gb.b, "C": gb.c, "D": gb.d, "E": gb.e, "H": gb.h, "L": gb.l, "PC": gb.pc,
            "SP": gb.sp, "flagZ": gb.flag_z, "flagN": gb.flag_n, "flagH": gb.flag_h, "flagC": gb.flag_c,
            "ime": gb.ime, "cycles": gb.cycles, "romSizeKB": gb.rom_size_kb,
            "directionLatch": gb.direction_latch, "buttonLatch": gb.button_latch}


def headless_fields(state):
    return {key: state[key] for key in ("A", "B", "C", "D", "E", "H", "L", "PC", "SP", "flagZ", "flagN",
                                        "flagH", "flagC", "ime", "cycles", "romSizeKB", "directionLatch",
                                        "buttonLatch")}


def preset_of(state):
    budgets = (state["vblankLineBudget"], state["hblankBudget"], state["oamScanBudget"], state["transferBudget"])
    return {(465, 206, 78, 172): "normal", (114, 45, 15, 35): "fast"}.get(budgets, "other")


# ---------------------------------------------------------------------------------------------
# Frame for frame what pelmora-headless gives

SAME_AS_HEADLESS = [
    # rom, frames, input script, first pass drawn
    ("demo.gb", 240, README_SCRIPT, 0),
    ("demo-busy.gb", 150, "10:down:up,10:down:x,40:up:up,40:up:x,60:down:f2,61:down:s,62:up:s,90:down:f3", 149),
    ("demo.gb", 90, "0:down:s,1:up:s,50:down:left", 60),  # paused, then woken by a key
    ("display-off", 30, "3:down:right", 0),  # never presents: the picture stays all 0
]


@pytest.mark.parametrize("rom_name,frames,script,render_from", SAME_AS_HEADLESS)
def test_frames_equal_headless(headless, tmp_path, rom_name, frames, script, render_from):
    rom = (make_rom(tmp_path / "off.gb", DISPLAY_OFF_CODE) if rom_name == "display-off"
           else demo_rom(rom_name))
    status, state, frame, memory = run_headless(headless, rom, tmp_path, frames, script)
    assert status == 0
    with pelmora.Machine(rom) as gb:
        run_like_headless(gb, frames, script, render_from)
        assert gb.frames_run == frames
        assert gb.pending_events == 0
        assert machine_state(gb) == headless_fields(state)
        assert gb.preset == preset_of(state)
        if render_from == 0:  # passes with render=False present nothing
            assert gb.frames_presented == state["framesPresented"]
        assert gb.screen.tobytes() == frame
        assert gb.memory.tobytes() == memory


# LD B,5; loop: DEC B; JR NZ,loop; LD B,B (at 0x0155); JR -2
BREAKPOINT_CODE = [0x06, 0x05, 0x05, 0x20, 0xFD, 0x40, 0x18, 0xFE]

UNTIL_CASES = [
    # rom, script (event i at frame i, queued up front), condition, max frames
    ("breakpoint", "", "ldbb", 5),
    ("breakpoint", "", "pc=0x0155", 5),
    ("breakpoint", "", "B=00,flagZ=1,PC=0156", 5),
    ("breakpoint", "", "B=01", 5),  # never
    ("demo.gb", "0:down:right", "0xC001=A0", 200),  # the robot reaches X 160
    ("demo.gb", "0:down:right", "0xC001=A0", 20),  # not within 20 frames
    ("demo-busy.gb", "", "0xC101=10", 100),  # the VBlank handler's frame count
    ("demo.gb", "0:down:s,1:up:s", "still=30", 200),  # paused: the picture stands still
    ("demo.gb", "", "still=30", 100),  # the background sways: never still
]


@pytest.mark.parametrize("rom_name,script,condition,max_frames", UNTIL_CASES)
def test_until_equals_headless(headless, tmp_path, rom_name, script, condition, max_frames):
    rom = (make_rom(tmp_path / "break.gb", BREAKPOINT_CODE) if rom_name == "breakpoint"
           else demo_rom(rom_name))
    status, state, frame, memory = run_headless(headless, rom, tmp_path, max_frames, script, until=condition)
    assert status in (0, 4)
    with pelmora.Machine(rom) as gb:
        for _, method, name in python_events(script):
            getattr(gb, method)(name)
        met = gb.until(condition, max_frames)
        assert met == (status == 0)
        assert gb.frames_run == state["framesRun"]
        assert gb.screen.tobytes() == frame
        assert gb.memory.tobytes() == memory


def test_screenshot_and_header_equal_headless(headless, tmp_path):
    rom = tmp_path / "title.gb"
    make_rom(rom, IDLE_CODE)
    data = bytearray(rom.read_bytes())
    data[0x134:0x13F] = b"CAF\xc9\0GAME\0\0"  # a zero byte and a byte past ASCII in the title
    rom.write_bytes(bytes(data))
    demo = demo_rom("demo.gb")
    done = subprocess.run([headless, str(rom), "--frames", "0"], capture_output=True)
    with pelmora.Machine(rom) as gb:
        assert gb.header.encode("latin-1") == done.stdout
        assert "Game title:             CAF\u00c9\0GAME" in gb.header
    expected = tmp_path / "expected.png"
    subprocess.run([headless, str(demo), "--frames", "75", "--screenshot", str(expected)], check=True,
                   capture_output=True)
    with pelmora.Machine(demo) as gb:
        gb.run(75)
        gb.screenshot(tmp_path / "shot.png")
        assert (tmp_path / "shot.png").read_bytes() == expected.read_bytes()


def test_screen_rgb_is_the_window_palette(tmp_path):
    with pelmora.Machine(demo_rom("demo.gb")) as gb:
        gb.run(20)
        rgb = gb.screen_rgb()
        assert rgb.shape == (144, 160, 3) and rgb.dtype == np.uint8
        # Each pixel value through the 3-3-2 colour cube, every field widened by repeating its bits.
        colours = {0: (0, 0, 0), 200: (219, 73, 0), 224: (255, 0, 0), 246: (255, 182, 170), 255: (255, 255, 255)}
        values = np.unique(gb.screen)
        assert set(values) <= set(colours) and len(values) >= 3
        for value in values:
            assert (rgb[gb.screen == value] == colours[value]).all()


# ---------------------------------------------------------------------------------------------
# Keys, views and pokes

def test_one_key_event_per_pass(tmp_path):
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        gb.press("right")
        gb.press("a")
        gb.fast()
        assert gb.pending_events == 3 and gb.direction_latch == 0xCF
        gb.run(1)
        assert (gb.direction_latch, gb.button_latch, gb.pending_events) == (0xCE, 0xCF, 2)
        gb.run(1)
        assert (gb.button_latch, gb.preset) == (0xCE, "normal")
        gb.run(1)
        assert gb.preset == "fast"
        gb.press("up")  # replaces right: one direction at a time
        gb.release("left")  # any key of the group releases the whole group
        gb.normal()
        gb.run(1)
        assert gb.direction_latch == 0xCB
        gb.run(2)
        assert (gb.direction_latch, gb.button_latch, gb.preset) == (0xCF, 0xCE, "normal")


HELD_BUTTON_CASES = [
    # buttons set, button latch, direction latch
    ((), 0xCF, 0xCF),
    (("a",), 0xCE, 0xCF),
    (("start",), 0xD7, 0xCF),  # alone, the byte its key-down writes
    (("down",), 0xCF, 0xC7),
    (("a", "b"), 0xCC, 0xCF),
    (("a", "start"), 0xD6, 0xCF),
    (("up", "left"), 0xCF, 0xC9),
    (("a", "b", "select", "start", "up", "down", "left", "right"), 0xD0, 0xC0),
]


def test_set_buttons_holds_several_at_once(tmp_path):
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        for buttons, button_latch, direction_latch in HELD_BUTTON_CASES:
            gb.set_buttons(buttons)
            assert (gb.button_latch, gb.direction_latch) == (button_latch, direction_latch), buttons
            assert gb.buttons == frozenset(buttons)
            gb.run(1)  # a pass changes nothing of it
            assert gb.buttons == frozenset(buttons) and gb.pending_events == 0
        gb.buttons = "b"  # one name, or any iterable of names
        assert (gb.buttons, gb.button_latch) == ({"b"}, 0xCD)
        # The joypad interrupt is requested when a button not held before is pressed, as a key-down does.
        requests = []
        for buttons in [("b",), ("b", "up"), ("up",), (), ("a",)]:
            gb.memory[0xFF0F] = 0
            gb.set_buttons(buttons)
            requests.append(bool(gb.memory[0xFF0F] & 0x10))
        assert requests == [False, True, False, False, True]
        # A press from the queue still replaces its group's latch.
        gb.set_buttons(["a", "b", "left"])
        gb.press("start")
        gb.run(1)
        assert gb.buttons == {"start", "left"}


def test_hold_releases_after_its_passes(tmp_path):
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        gb.set_buttons(["a"])
        gb.hold("right", 3)
        gb.hold("b", 1)
        assert gb.buttons == {"a", "b", "right"}
        gb.run(1)
        assert gb.buttons == {"a", "right"}
        gb.hold("right", 3)  # again: the count starts over
        gb.run(2)
        assert gb.buttons == {"a", "right"}
        gb.run(1)
        assert gb.buttons == {"a"}
        gb.hold("up", 2)
        gb.set_buttons(["a"])  # left out: the hold ends, no release comes later
        gb.hold("down", 5)
        gb.press("left")
        gb.clear_events()  # drops the queued press and the coming release of down
        assert gb.pending_events == 0
        gb.run(10)
        assert gb.buttons == {"a", "down"}


def test_button_errors(tmp_path):
    cases = [
        (lambda gb: gb.set_buttons(["a", "x"]), ValueError, "unknown button 'x'"),
        (lambda gb: gb.set_buttons([1]), TypeError, "a button name must be a str, not int"),
        (lambda gb: gb.set_buttons(5), TypeError, "buttons must be a button name or an iterable of names"),
        (lambda gb: setattr(gb, "buttons", None), TypeError, "not NoneType"),
        (lambda gb: gb.hold("a", 0), ValueError, "frames must be from 1 to 2147483647"),
        (lambda gb: gb.hold("a", 2 ** 31), ValueError, "not 2147483648"),
        (lambda gb: gb.hold("Start", 2), ValueError, "unknown button 'Start'"),
    ]
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        gb.set_buttons(["select"])
        for call, error, message in cases:
            with pytest.raises(error, match=re.escape(message)):
                call(gb)
            assert gb.buttons == {"select"}


def test_memory_and_registers_reach_the_machine(tmp_path):
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        memory = gb.memory
        assert memory.shape == (65536,) and memory.dtype == np.uint8
        assert gb.memory is memory and np.shares_memory(np.asarray(gb.memory), memory)
        assert (gb.a, gb.pc, gb.sp, gb.flag_z, gb.flag_c, memory[0xFF40]) == (0x01, 0x0100, 0xFFFE, 1, 1, 0x91)
        # LD A,0x5A; LD (0xC200),A; loop: JR loop, placed in work RAM and jumped to through PC.
        memory[0xC000:0xC007] = [0x3E, 0x5A, 0xEA, 0x00, 0xC2, 0x18, 0xFE]
        gb.pc = 0xC000
        gb.b = 0x7F
        gb.flag_z = False
        gb.run(1)
        assert (memory[0xC200], gb.a, gb.b, gb.pc, gb.flag_z) == (0x5A, 0x5A, 0x7F, 0xC005, 0)
        screen = gb.screen
        assert screen.shape == (144, 160) and not screen.flags.writeable
        with pytest.raises(ValueError):
            screen[0, 0] = 1
    # After close the array holds the last bytes, detached from any machine.
    assert memory[0xC200] == 0x5A
    memory[0xC200] = 1


# ---------------------------------------------------------------------------------------------
# Errors: every one a Python exception with a clear message

def load_error_cases(tmp_path):
    rom = make_rom(tmp_path / "idle.gb", IDLE_CODE)
    fifo = tmp_path / "fifo.gb"
    os.mkfifo(fifo)
    short = tmp_path / "short.gb"
    short.write_bytes(rom.read_bytes()[:0x14F])
    return [
        # what, path, exception, message
        ("missing ROM", tmp_path / "none.gb", pelmora.RomError, "cannot open ROM '%s': No such file or directory"),
        ("folder", tmp_path, pelmora.RomError, "cannot open ROM '%s': Is a directory"),
        ("named pipe", fifo, pelmora.RomError, "cannot open ROM '%s': a named pipe, not a file"),
        ("device", "/dev/zero", pelmora.RomError, "cannot open ROM '%s': a character device, not a file"),
        ("short ROM", short, pelmora.RomError,
         "ROM '%s' is 335 bytes, shorter than a cartridge header (336 bytes)"),
        ("zero byte in path", str(rom) + "\0x", ValueError, "the path contains a zero byte"),
        ("not a path", 12, TypeError, ""),
    ]


def error_cases(tmp_path):
    return [
        # what, call, exception, message
        ("button", lambda gb: gb.press("x"), ValueError, "unknown button 'x': the buttons are a, b, select"),
        ("button case", lambda gb: gb.release("Start"), ValueError, "unknown button 'Start'"),
        ("frames", lambda gb: gb.run(-1), ValueError,
         "frames must be from 0 to 2147483647 (as pelmora-headless --frames), not -1"),
        ("frames past the command line's", lambda gb: gb.run(2 ** 31), ValueError, "not 2147483648"),
        ("huge frames", lambda gb: gb.run(2 ** 70), OverflowError, "frames is out of range: 1180591620717411303424"),
        ("frames type", lambda gb: gb.run("10"), TypeError, "frames must be an int, not str"),
        ("max_frames", lambda gb: gb.until("ldbb", -1), ValueError, "max_frames must be from 0 to 2147483647"),
        ("condition type", lambda gb: gb.until(0xC000, 10), TypeError, "condition must be a str, not int"),
        ("button type", lambda gb: gb.press(1), TypeError, "button must be a str, not int"),
        ("hold frames", lambda gb: gb.hold("a", 1.5), TypeError, "frames must be an int, not float"),
        ("register type", lambda gb: setattr(gb, "b", "1"), TypeError, "b must be an int, not str"),
        ("huge register", lambda gb: setattr(gb, "sp", -2 ** 64), OverflowError, "sp is out of range"),
        ("scale", lambda gb: gb.screenshot(tmp_path / "s.png", scale=0), ValueError, "scale must be from 1 to"),
        ("condition", lambda gb: gb.until("0xC000", 10), ValueError, "condition '0xC000'"),
        ("still without picture", lambda gb: gb.until("still=5", 10, render=False), ValueError,
         "needs render=True"),
        ("register", lambda gb: setattr(gb, "a", 256), ValueError, "a must be from 0 to 255, not 256"),
        ("flag", lambda gb: setattr(gb, "flag_c", 2), ValueError, "flag_c must be from 0 to 1"),
        ("pc", lambda gb: setattr(gb, "pc", 2 ** 31), ValueError, "pc must be from -2147483648"),
        ("read-only", lambda gb: setattr(gb, "cycles", 0), AttributeError, ""),
        ("screenshot folder", lambda gb: gb.screenshot(tmp_path / "none" / "shot.png"), OSError,
         "No such file or directory"),
    ]


def test_errors(tmp_path):
    for what, path, error, message in load_error_cases(tmp_path):
        with pytest.raises(error, match=re.escape(message.replace("%s", str(path)))):
            pelmora.Machine(path)
    # The system's reasons as the OSError kinds open() would raise, errno and filename set.
    import errno
    locked = make_rom(tmp_path / "locked.gb", IDLE_CODE)
    locked.chmod(0)
    kinds = [(tmp_path / "none.gb", pelmora.RomNotFoundError, FileNotFoundError, errno.ENOENT),
             (tmp_path, pelmora.RomIsADirectoryError, IsADirectoryError, errno.EISDIR)]
    if os.geteuid() != 0:  # root reads it anyway
        kinds.append((locked, pelmora.RomPermissionError, PermissionError, errno.EACCES))
    for path, kind, system_kind, number in kinds:
        with pytest.raises(system_kind) as caught:
            pelmora.Machine(path)
        assert isinstance(caught.value, kind) and isinstance(caught.value, pelmora.RomError)
        assert (caught.value.errno, caught.value.filename) == (number, str(path))
        assert f"cannot open ROM '{path}'" in str(caught.value)
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        for what, call, error, message in error_cases(tmp_path):
            with pytest.raises(error, match=re.escape(message)):
                call(gb)
            assert gb.frames_run == 0, what


@pytest.mark.parametrize("use", [
    lambda gb, tmp: gb.run(1), lambda gb, tmp: gb.press("a"), lambda gb, tmp: gb.fast(),
    lambda gb, tmp: gb.until("still=1", 1), lambda gb, tmp: gb.memory, lambda gb, tmp: gb.screen,
    lambda gb, tmp: gb.screen_rgb(), lambda gb, tmp: gb.a, lambda gb, tmp: setattr(gb, "pc", 0),
    lambda gb, tmp: gb.header, lambda gb, tmp: gb.frames_run, lambda gb, tmp: gb.screenshot(tmp / "x.png"),
    lambda gb, tmp: gb.save_state(), lambda gb, tmp: gb.load_state(b""),
    lambda gb, tmp: gb.save_state_file(tmp / "x.png"), lambda gb, tmp: gb.load_state_file(tmp / "x.png"),
    lambda gb, tmp: gb.set_buttons(["a"]), lambda gb, tmp: gb.buttons, lambda gb, tmp: gb.hold("a", 1),
    lambda gb, tmp: gb.clear_events(),
])
def test_use_after_close(tmp_path, use):
    gb = pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE))
    gb.close()
    gb.close()  # a second close does nothing
    with pytest.raises(ValueError, match="this pelmora.Machine is closed"):
        use(gb, tmp_path)
    assert not (tmp_path / "x.png").exists()


def test_one_machine_per_process(tmp_path):
    rom = make_rom(tmp_path / "idle.gb", IDLE_CODE)
    first = pelmora.Machine(rom)
    with pytest.raises(RuntimeError, match="one machine per process.*separate processes"):
        pelmora.Machine(rom)
    assert not first.closed
    memory = first.memory
    memory[0xC000] = 0xA5
    del first  # deleting frees the record, even while an array of it is held
    with pelmora.Machine(rom) as second:
        second.run(1)
        # The held array kept the first machine's image block: the new machine has its own.
        assert not np.shares_memory(memory, second.memory)
        second.memory[0xC000] = 0x11
        assert memory[0xC000] == 0xA5
        with pytest.raises(RuntimeError):
            pelmora.Machine(rom)
    assert second.closed
    pelmora.Machine(rom).close()
    assert memory.shape == (65536,)


def run_in_worker(rom):
    with pelmora.Machine(rom) as gb:
        gb.run(3)
        return gb.frames_run, gb.memory[0xC000]


def test_forked_workers_make_their_own_machines(tmp_path):
    """The README's advice: machines side by side in processes, also forked while one is open."""
    import multiprocessing
    rom = make_rom(tmp_path / "idle.gb", IDLE_CODE)
    with pelmora.Machine(rom) as gb:
        gb.memory[0xC000] = 7
        with multiprocessing.get_context("fork").Pool(2) as pool:
            assert pool.map(run_in_worker, [rom, rom]) == [(3, 0), (3, 0)]
        gb.run(1)
        assert (gb.frames_run, gb.memory[0xC000]) == (1, 7)


def resident_kib():
    with open("/proc/self/status") as status:
        return int(next(line for line in status if line.startswith("VmRSS:")).split()[1])


def test_no_leak_over_a_thousand_machines(tmp_path):
    rom = make_rom(tmp_path / "banked.gb", IDLE_CODE, size_code=3)  # 256 KiB: the image and 15 banks
    for _ in range(50):
        pelmora.Machine(rom).close()
    before = resident_kib()
    for n in range(1000):
        with pelmora.Machine(rom) as gb:
            gb.run(1)
            if n % 2:
                gb.memory[0] = 1
    # Each machine holds 304 KiB: a leak of it would add about 300 MiB.
    assert resident_kib() - before < 32 * 1024


def test_every_public_name_has_help():
    assert pelmora.BUTTONS == ("a", "b", "select", "start", "up", "down", "left", "right")
    assert pelmora.__doc__ and pelmora.Machine.__doc__
    for name in dir(pelmora.Machine):
        if not name.startswith("_"):
            assert getattr(pelmora.Machine, name).__doc__, name


@pytest.mark.parametrize("document, heading, picture", [
    ("README.md", "## Python", None),
    ("docs/python.md", "# The Python module", "robot.png"),
])
def test_documented_example(tmp_path, document, heading, picture):
    """The documents' Python examples run as written, from a folder holding build/demo."""
    text = (Path(__file__).resolve().parents[2] / document).read_text()
    example = re.search(re.escape(heading) + r"\n.*?```python\n(.*?)```", text, re.S).group(1)
    (tmp_path / "build").mkdir()
    (tmp_path / "build" / "demo").symlink_to(demo_rom("demo.gb").parent)
    environment = dict(os.environ, PYTHONPATH=str(Path(pelmora.__file__).parent))
    done = subprocess.run([sys.executable, "-c", example], cwd=tmp_path, env=environment, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    if picture:
        assert (tmp_path / picture).read_bytes().startswith(b"\x89PNG")


ROM_SIZE_BOUNDS = [
    # file size, refused, warned
    (0x14F, True, False),  # one byte short of a cartridge header
    (0x150, False, False),  # exactly a header
    (0x40000, False, False),  # 256 KiB: everything is mapped
    (0x40001, False, True),  # one byte past what is ever mapped
]


@pytest.mark.parametrize("size,refused,warned", ROM_SIZE_BOUNDS)
def test_rom_size_bounds(headless, tmp_path, size, refused, warned):
    import warnings
    whole = make_rom(tmp_path / "whole.gb", IDLE_CODE, size_code=4).read_bytes()  # 512 KiB
    rom = tmp_path / "sized.gb"
    rom.write_bytes(whole[:size])
    done = subprocess.run([headless, str(rom), "--frames", "1"], capture_output=True, text=True)
    assert (done.returncode == 1) == refused and ("only its first 256 KiB" in done.stderr) == warned
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if refused:
            with pytest.raises(pelmora.RomError, match=f"is {size} bytes, shorter than a cartridge header"):
                pelmora.Machine(rom)
        else:
            with pelmora.Machine(rom) as gb:
                gb.run(1)
    assert [str(w.message) for w in caught if "256 KiB" in str(w.message)] == (
        [f"ROM '{rom}' is {size} bytes, but only its first 256 KiB (banks 0-15) are ever mapped: banks past "
         "15 are never used"] if warned else [])


# Every register and flag set and read back, then pushed by the machine (PUSH AF, BC, DE, HL from
# SP 0xD000), with N and H told apart.
REGISTER_CASES = [
    # a, b, c, d, e, h, l, flag_z, flag_n, flag_h, flag_c
    (0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0, 1, 0, 1),
    (0xFF, 0x00, 0x01, 0x80, 0x7F, 0xFE, 0x02, 1, 0, 1, 0),
    (0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0, 0, 1, 1),
]
REGISTER_NAMES = ("a", "b", "c", "d", "e", "h", "l", "flag_z", "flag_n", "flag_h", "flag_c")


@pytest.mark.parametrize("values", REGISTER_CASES)
def test_registers_and_flags_reach_the_machine(tmp_path, values):
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        gb.memory[0xC000:0xC006] = [0xF5, 0xC5, 0xD5, 0xE5, 0x18, 0xFE]  # PUSH AF/BC/DE/HL; JR -2
        for name, value in zip(REGISTER_NAMES, values):
            setattr(gb, name, value)
        gb.pc, gb.sp, gb.ime = 0xC000, 0xD000, 0
        assert tuple(getattr(gb, name) for name in REGISTER_NAMES) == values
        a, b, c, d, e, h, l, z, n, half, carry = values
        gb.run(1)
        f = z << 7 | n << 6 | half << 5 | carry << 4
        assert list(gb.memory[0xCFF8:0xD000]) == [l, h, e, d, c, b, f, a]
        assert (gb.pc, gb.sp) == (0xC004, 0xCFF8)


# ---------------------------------------------------------------------------------------------
# States

def snapshot(gb):
    fields = machine_state(gb)
    fields["preset"] = gb.preset
    return fields, gb.memory.tobytes(), gb.screen.tobytes()


STATE_CASES = [
    # rom, passes before the save, script over them, passes after, render before the save
    ("demo.gb", 100, "30:down:right,70:up:right", 80, True),
    ("demo-busy.gb", 45, "10:down:f2,20:down:x", 60, True),
    ("demo.gb", 5, "0:down:s,1:up:s", 40, True),  # saved while paused
    ("demo-busy.gb", 50, "", 30, False),  # saved with nothing drawn yet
    ("display-off", 10, "", 10, True),  # the surface never cleared
]


@pytest.mark.parametrize("rom_name,before,script,after,render", STATE_CASES)
def test_state_continues_exactly(tmp_path, rom_name, before, script, after, render):
    rom = (make_rom(tmp_path / "off.gb", DISPLAY_OFF_CODE) if rom_name == "display-off"
           else demo_rom(rom_name))
    with pelmora.Machine(rom) as gb:
        run_like_headless(gb, before, script, before if render else before + 1)
        state = gb.save_state()
        assert state.startswith(b"\x89PNG\r\n\x1a\n")
        gb.run(after)
        expected = snapshot(gb)
        gb.run(17)  # somewhere else, then back
        gb.load_state(bytearray(state))
        gb.run(after)
        assert snapshot(gb) == expected
    with pelmora.Machine(rom) as gb:  # a fresh machine, from the file
        (tmp_path / "slot.png").write_bytes(state)
        gb.load_state_file(tmp_path / "slot.png")
        gb.run(after)
        assert snapshot(gb) == expected


def test_states_are_pelmora_headless_states(headless, tmp_path):
    rom = demo_rom("demo.gb")
    with pelmora.Machine(rom) as gb:
        gb.press("left")
        gb.run(70)
        gb.save_state_file(tmp_path / "python.state")
    status, state, frame, memory = run_headless(headless, rom, tmp_path, 50, "10:up:left",
                                                load_state=tmp_path / "python.state",
                                                save_state=tmp_path / "headless.state")
    assert status == 0
    with pelmora.Machine(rom) as gb:
        gb.load_state_file(tmp_path / "python.state")
        run_like_headless(gb, 50, "10:up:left", 0)
        assert machine_state(gb) == headless_fields(state)
        assert (gb.screen.tobytes(), gb.memory.tobytes()) == (frame, memory)
        assert gb.save_state() == (tmp_path / "headless.state").read_bytes()


def test_bad_states_change_nothing(tmp_path):
    rom = demo_rom("demo.gb")
    other = make_rom(tmp_path / "other.gb", IDLE_CODE)
    with pelmora.Machine(other) as gb:
        foreign = gb.save_state()
    with pelmora.Machine(rom) as gb:
        gb.run(30)
        good = gb.save_state()
        damaged = bytearray(good)
        damaged[len(good) // 2] ^= 0x01
        cases = [
            # state, exception, message
            (b"", pelmora.StateError, "state: "),
            (b"not a state at all", pelmora.StateError, "state: "),
            (good[:len(good) // 2], pelmora.StateError, "state: "),
            (bytes(damaged), pelmora.StateError, "state: "),
            (foreign, pelmora.StateError, "PYTEST"),
            ("a string", TypeError, ""),
        ]
        gb.run(10)
        before = snapshot(gb)
        for state, error, message in cases:
            with pytest.raises(error, match=re.escape(message)):
                gb.load_state(state)
            assert snapshot(gb) == before
        with pytest.raises(OSError, match="cannot read state '.*none.png'"):
            gb.load_state_file(tmp_path / "none.png")
        (tmp_path / "damaged.png").write_bytes(bytes(damaged))
        with pytest.raises(pelmora.StateError, match="state '.*damaged.png': "):
            gb.load_state_file(tmp_path / "damaged.png")
        with pytest.raises(OSError, match="cannot write state"):
            gb.save_state_file(tmp_path / "none" / "slot.png")
        assert snapshot(gb) == before
    assert issubclass(pelmora.StateError, ValueError)


# ---------------------------------------------------------------------------------------------
# Outputs never replace an input

def test_no_output_replaces_the_rom(tmp_path, monkeypatch):
    rom = make_rom(tmp_path / "game.gb", IDLE_CODE)
    original = rom.read_bytes()
    (tmp_path / "link.png").symlink_to(rom)
    (tmp_path / "sub").mkdir()
    writers = [("screenshot", lambda gb, path: gb.screenshot(path)),
               ("state", lambda gb, path: gb.save_state_file(path))]
    with pelmora.Machine(rom) as gb:
        gb.run(2)
        monkeypatch.chdir(tmp_path / "sub")  # the ROM is known by where it is, not by the name given
        for what, write in writers:
            for path in (rom, "../game.gb", tmp_path / "link.png", str(tmp_path / "sub" / ".." / "game.gb")):
                with pytest.raises(ValueError, match=re.escape(f"cannot write {what} '{path}': that is the ROM")):
                    write(gb, path)
                assert rom.read_bytes() == original and (tmp_path / "link.png").is_symlink()
            write(gb, tmp_path / f"{what}.png")  # anywhere else is written
            assert (tmp_path / f"{what}.png").read_bytes().startswith(b"\x89PNG")


# ---------------------------------------------------------------------------------------------
# Running beside other threads and signals

def test_held_screen_shows_each_presented_frame(headless, tmp_path):
    rom = demo_rom("demo.gb")
    frames = {}
    for count in (41, 42):
        frames[count] = run_headless(headless, rom, tmp_path, count)[2]
    assert frames[41] != frames[42]
    with pelmora.Machine(rom) as gb:
        screen = gb.screen
        gb.run(41)
        assert screen.tobytes() == frames[41]
        gb.run(1)
        assert screen.tobytes() == frames[42] and gb.screen is screen
    assert screen.tobytes() == frames[42]  # detached: the last picture stays
    with pelmora.Machine(rom) as gb:
        gb.run(50)
        assert screen.tobytes() == frames[42] and not np.shares_memory(screen, gb.screen)


def test_other_threads_run_while_the_machine_runs(tmp_path):
    import threading
    with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
        seen = threading.Event()
        passes = []

        def worker():
            while not seen.is_set() and len(passes) < 100000:
                gb.run(10, render=False)
                passes.append(10)

        thread = threading.Thread(target=worker)
        thread.start()
        refusals = 0
        while thread.is_alive() and not seen.is_set():
            try:
                gb.run(1)
            except RuntimeError as error:
                assert "running in another thread" in str(error)
                refusals += 1
                seen.set()
        thread.join(60)
        assert refusals == 1, "the other thread never ran while run() ran"
        frames = gb.frames_run
        gb.run(1)  # usable again once the run is over
        assert gb.frames_run == frames + 1 and sum(passes) > 0


def test_signal_handlers_run_during_a_run(tmp_path):
    import signal
    calls = []

    def handler(number, frame):
        calls.append(number)
        if len(calls) == 5:
            raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        with pelmora.Machine(make_rom(tmp_path / "idle.gb", IDLE_CODE)) as gb:
            signal.setitimer(signal.ITIMER_REAL, 0.01, 0.01)
            with pytest.raises(KeyboardInterrupt):
                gb.run(10 ** 7, render=False)
            signal.setitimer(signal.ITIMER_REAL, 0)
            assert len(calls) == 5 and 0 < gb.frames_run < 10 ** 7
            frames = gb.frames_run
            gb.run(3)  # the machine goes on from where the run stopped
            assert gb.frames_run == frames + 3
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def test_the_stub_names_every_public_name():
    """Every name a script can use has its type in the shipped stub, and the stub invents none."""
    import ast
    stub = ast.parse((Path(__file__).resolve().parents[1] / "pelmora.pyi").read_text())

    def names(body):
        found = set()
        for node in body:
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
                found.add(node.name)
            elif isinstance(node, ast.AnnAssign):
                found.add(node.target.id)
        return found

    machine = next(node for node in stub.body if isinstance(node, ast.ClassDef) and node.name == "Machine")
    public = {name for name in dir(pelmora.Machine) if not name.startswith("_")}
    assert names(machine.body) - {"__init__", "__enter__", "__exit__"} == public
    module = {name for name in dir(pelmora) if not name.startswith("_") and name != "Machine"}
    assert module <= names(stub.body) and "__version__" in names(stub.body)


# ---------------------------------------------------------------------------------------------
# Snapshots, and the input a state keeps

SAVE_AND_LOAD = [("state", lambda gb: gb.save_state(), lambda gb, s: gb.load_state(s)),
                 ("snapshot", lambda gb: gb.snapshot(), lambda gb, s: gb.restore(s))]


@pytest.mark.parametrize("kind,save,load", SAVE_AND_LOAD)
def test_queued_keys_do_not_stick_across_branches(tmp_path, kind, save, load):
    with pelmora.Machine(demo_rom("demo.gb")) as gb:
        gb.press("right")
        gb.run(10)
        gb.release("right")  # still queued when the state is taken
        gb.hold("a", 4)
        saved = save(gb)
        keys = (gb.direction_latch, gb.button_latch, gb.pending_events, gb.buttons)
        assert keys == (0xCE, 0xCE, 1, {"a", "right"})
        for branch in range(3):
            load(gb, saved)
            assert (gb.direction_latch, gb.button_latch, gb.pending_events, gb.buttons) == keys, branch
            gb.run(1 + branch)  # the release is taken, the hold counts down
            assert gb.direction_latch == 0xCF and gb.pending_events == 0
            gb.press("left")  # left queued in this branch only
        load(gb, saved)
        gb.run(3)
        assert gb.buttons == {"a"}
        gb.run(1)
        assert gb.buttons == frozenset()


def snapshot_rom(tmp_path, name):
    if name == "display-off":
        return make_rom(tmp_path / "off.gb", DISPLAY_OFF_CODE)
    if name == "breakpoint":
        return make_rom(tmp_path / "break.gb", BREAKPOINT_CODE)
    return demo_rom(name)


SNAPSHOT_CASES = [
    # rom, passes before, script over them, passes after, render before
    ("demo.gb", 100, "30:down:right,70:up:right,99:down:x", 80, True),
    ("demo-busy.gb", 45, "10:down:f2,20:down:x,44:down:f3", 60, True),
    ("demo.gb", 5, "0:down:s,1:up:s", 40, True),  # paused
    ("demo-busy.gb", 50, "", 30, False),  # nothing drawn yet
    ("display-off", 10, "", 10, True),  # the surface never cleared
    ("breakpoint", 3, "", 5, True),
]


@pytest.mark.parametrize("rom_name,before,script,after,render", SNAPSHOT_CASES)
def test_snapshot_continues_exactly(tmp_path, rom_name, before, script, after, render):
    with pelmora.Machine(snapshot_rom(tmp_path, rom_name)) as gb:
        run_like_headless(gb, before, script, before if render else before + 1)
        gb.press("up")
        gb.hold("b", 7)
        taken = gb.snapshot()
        state = gb.save_state()
        gb.run(after)
        expected = (gb.snapshot(), gb.save_state(), snapshot(gb))
        gb.press("down")
        gb.run(17)  # somewhere else, then back
        gb.restore(taken)
        assert gb.save_state() == state  # the same machine as a state file holds it
        assert gb.snapshot() == taken
        gb.run(after)
        assert (gb.snapshot(), gb.save_state(), snapshot(gb)) == expected
        gb.load_state(state)  # and a state file's machine goes on the same
        gb.run(after)
        assert gb.snapshot() == expected[0]


def test_bad_snapshots_change_nothing(tmp_path):
    with pelmora.Machine(make_rom(tmp_path / "other.gb", IDLE_CODE)) as gb:
        foreign = gb.snapshot()
    with pelmora.Machine(demo_rom("demo.gb")) as gb:
        gb.run(20)
        gb.press("a")
        good = gb.snapshot()
        sections = good.find(b"keys")
        fields = 40  # after the magic, the layout word and the ROM's SHA-256

        def changed(at, value):
            damaged = bytearray(good)
            damaged[at] = value
            return bytes(damaged)

        cases = [
            (b"", "not a snapshot"),
            (gb.save_state(), "not a snapshot"),
            (good[:4000], "cut short"),
            (changed(4, good[4] ^ 0xFF), "another build"),
            (foreign, "another ROM"),
            (changed(fields + 7, 2), "a flag is neither 0 nor 1"),  # flagZ
            (changed(len(good) - 1 - (len(good) - sections), 0x7F), "surface fill"),
            (good + b"keys", "runs past its end"),
            (changed(sections + 8, 9), "section 'keys'"),  # its version
            (changed(sections + 8 + 5, 7), "section 'keys'"),  # an event's type
            (good + good[sections:], "given twice"),
        ]
        gb.run(5)
        before = gb.snapshot()
        for data, message in cases:
            with pytest.raises(pelmora.StateError, match=re.escape(message)):
                gb.restore(data)
            assert gb.snapshot() == before, message
        with pytest.raises(TypeError):
            gb.restore("a string")
        gb.restore(memoryview(bytearray(good)))  # any bytes-like object
        assert gb.pending_events == 1


def test_undrawn_passes_leave_the_surface_as_pelmora_headless(headless, tmp_path):
    """render=False clears the surface only where a drawn pass would have presented a picture."""
    for name, frames in [("display-off", 10), ("demo-busy.gb", 1)]:
        rom = snapshot_rom(tmp_path, name)
        run_headless(headless, rom, tmp_path, frames, save_state=tmp_path / "headless.state")
        expected = (tmp_path / "headless.state").read_bytes()
        with pelmora.Machine(rom) as gb:
            gb.run(frames, render=name == "demo-busy.gb")
            assert gb.save_state() == expected, name


def test_a_loaded_state_brings_its_surface(tmp_path):
    rom = make_rom(tmp_path / "off.gb", DISPLAY_OFF_CODE)

    def display_on_undrawn(gb):
        gb.memory[0xFF40] = 0x91
        gb.run(1, render=False)
        return gb.save_state()

    with pelmora.Machine(rom) as gb:
        gb.run(3, render=False)
        never_cleared = gb.save_state()
    with pelmora.Machine(rom) as gb:  # fresh: the surface was never cleared either
        gb.load_state(never_cleared)
        expected = display_on_undrawn(gb)
    for load in ["state", "snapshot"]:
        with pelmora.Machine(rom) as gb:
            gb.run(3, render=False)
            taken = gb.snapshot()
            gb.memory[0xFF40] = 0x91
            gb.run(1)  # a picture presented: the surface cleared
            if load == "state":
                gb.load_state(never_cleared)
            else:
                gb.restore(taken)
            assert display_on_undrawn(gb) == expected, load


# ---------------------------------------------------------------------------------------------
# Hooks

def test_hooks_stop_at_their_instruction(tmp_path):
    rom = make_rom(tmp_path / "break.gb", BREAKPOINT_CODE)
    with pelmora.Machine(rom) as plain:
        plain.run(1)
        after_one = plain.snapshot()
        plain.run(2)
        after_three = plain.snapshot()
    with pelmora.Machine(rom) as gb:
        seen = []
        gb.add_hook(0x0152, lambda m: seen.append((m.pc, m.b, m.frames_run)))  # DEC B, five times
        gb.run(3)
        assert seen == [(0x0152, b, 0) for b in (5, 4, 3, 2, 1)]
        assert gb.snapshot() == after_three  # a hook that returns nothing changes nothing
    with pelmora.Machine(rom) as gb:
        gb.add_hook(0x0155, lambda m: True)  # LD B,B: the run ends before it
        gb.run(10)
        assert (gb.pc, gb.b, gb.frames_run) == (0x0155, 0, 0)
        saved = gb.save_state()  # a state keeps the place in the frame too
        stopped = gb.snapshot()
        gb.remove_hook(0x0155)
        gb.run(1)  # finishes the stopped pass, exactly as a pass that never stopped
        assert gb.frames_run == 1 and gb.snapshot() == after_one
        gb.restore(stopped)  # a snapshot keeps the place in the frame
        gb.run(1)
        assert gb.snapshot() == after_one
        gb.load_state(saved)
        gb.run(1)
        assert gb.snapshot() == after_one


def test_the_machine_is_usable_inside_a_hook(tmp_path):
    rom = make_rom(tmp_path / "break.gb", BREAKPOINT_CODE)
    with pelmora.Machine(rom) as gb:
        refused = []

        def hook(m):
            m.memory[0xC000] += 1
            m.press("a")
            m.snapshot()
            for call in (lambda: m.run(1), lambda: m.until("ldbb", 1), lambda: m.load_state(b""),
                         lambda: m.restore(b""), m.close):
                with pytest.raises(RuntimeError, match="inside a hook"):
                    call()
                refused.append(1)
            if m.b == 3:
                m.b = 1  # two turns of the loop fewer
            if m.b == 1:
                raise KeyError("stop here")

        gb.add_hook(0x0152, hook)
        with pytest.raises(KeyError, match="stop here"):
            gb.run(5)
        assert (gb.memory[0xC000], gb.b, gb.pending_events) == (3, 1, 3) and len(refused) == 15
        gb.remove_hook(0x0152)
        # LD B,B comes in the pass the hook stopped: until() ends right after it, inside that pass.
        assert gb.until("ldbb", 5) and gb.frames_run == 0 and gb.b == 0
        for call, error, message in [(lambda: gb.add_hook(0x10000, print), ValueError, "address must be from 0"),
                                     (lambda: gb.add_hook(0x100, 5), TypeError, "callback must be callable"),
                                     (lambda: gb.remove_hook(0x123), ValueError, "no hook at 0x0123")]:
            with pytest.raises(error, match=message):
                call()


@pytest.mark.parametrize("rom_name", ["demo.gb", "demo-busy.gb"])
def test_hooks_leave_a_game_as_it_runs(tmp_path, rom_name):
    """Hooks at the VBlank vector and the entry point, also beside until's own watch."""
    rom = demo_rom(rom_name)
    with pelmora.Machine(rom) as plain:
        plain.press("right")
        met = plain.until("pc=0x0040", 90)
        plain.run(30)
        expected = plain.snapshot()
    with pelmora.Machine(rom) as gb:
        calls = {0x0040: 0, 0x0100: 0}

        def count(m):
            calls[m.pc] += 1

        for address in calls:
            gb.add_hook(address, count)
        gb.press("right")
        assert gb.until("pc=0x0040", 90) == met
        gb.run(30)
        assert gb.snapshot() == expected
        assert calls[0x0100] == 1 and calls[0x0040] >= int(met)


# LD A,0x80; LDH (0x26),A (sound on); LD A,0xF3; LDH (0x12),A; LD A,0x87; LDH (0x14),A (a note);
# loop: LD HL,0xC000; INC (HL); LD A,(HL); LDH (0x13),A (its pitch); JR loop
SOUND_LOOP_CODE = [0x3E, 0x80, 0xE0, 0x26, 0x3E, 0xF3, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14,
                   0x21, 0x00, 0xC0, 0x34, 0x7E, 0xE0, 0x13, 0x18, 0xF7]


def machine_as_it_is(gb):
    registers = tuple(getattr(gb, name) for name in ("a", "b", "c", "d", "e", "h", "l", "pc", "sp", "flag_z",
                                                       "flag_n", "flag_h", "flag_c", "ime"))
    return registers, gb.cycles, gb.frames_presented, bytes(gb.memory), bytes(gb.screen)


@pytest.mark.parametrize("rom_name", ["sound-loop", "demo.gb", "demo-busy.gb"])
@pytest.mark.parametrize("watched", [False, True])
def test_idle_observers_leave_the_machine_as_it_is(tmp_path, rom_name, watched):
    """Sound on and a hook where the game never goes, or also until() with watch terms that stop
    the frame often (each write to work RAM) but never hold all at once: the same registers, memory
    and picture as a plain run."""
    if rom_name == "sound-loop":
        rom = make_rom(tmp_path / "sound.gb", SOUND_LOOP_CODE)
    else:
        rom = demo_rom(rom_name)
    results = []
    for observed in (False, True):
        with pelmora.Machine(rom, sound=observed) as gb:
            if observed:
                gb.add_hook(0xFFFF, lambda m: pytest.fail("the hook at 0xFFFF ran"))
            gb.press("right")
            gb.run(40)
            gb.press("a")
            gb.fast()
            if observed and watched:
                assert not gb.until("write=0xC000-0xDFFF,0x0100=FF", 25)
            else:
                gb.run(25)
            assert (gb.sound is not None) == observed
            results.append(machine_as_it_is(gb))
    assert results[0] == results[1]


# ---------------------------------------------------------------------------------------------
# The environment

def test_env_steps_as_a_plain_loop():
    rom = demo_rom("demo.gb")
    actions = [8, 8, 10, 0, 5, 12, 3, 3, 0, 7] * 4
    with pelmora.Env(rom, frame_skip=4) as env:
        first, info = env.reset(seed=3)
        assert env.observation_space.contains(first) and info == {"frames_run": 0, "steps": 0}
        steps = [env.step(action) for action in actions]
        again, _ = env.reset()  # the episode starts over from the same machine
        assert (again == first).all()
        assert all((env.step(action)[0] == step[0]).all() for action, step in zip(actions, steps))
    with pelmora.Machine(rom) as gb:
        for action, (observation, reward, terminated, truncated, _) in zip(actions, steps):
            gb.set_buttons(pelmora.Env.DEFAULT_ACTIONS[action])
            gb.run(4)
            assert (gb.screen == observation).all()
            assert (reward, terminated, truncated) == (0.0, False, False)


def test_env_rewards_ends_and_observations(tmp_path):
    rom = demo_rom("demo.gb")
    with pelmora.Env(rom, frame_skip=2, observation="memory", actions=[(), "right", ("a", "right")],
                     reward=lambda m: m.memory[0xC001], terminated=lambda m: m.memory[0xC001] >= 0x40,
                     max_steps=500) as env:
        observation, _ = env.reset()
        assert observation.shape == (65536,) and env.action_space.n == 3
        rewards, done = [], False
        while not done:
            observation, reward, terminated, truncated, info = env.step(2)
            rewards.append(reward)
            done = terminated or truncated
        assert terminated and not truncated and rewards[-1] >= 0x40 and observation[0xC001] == rewards[-1]
        assert env.machine.buttons == {"a", "right"} and info["steps"] == len(rewards)
        with pytest.raises(ValueError, match="action must be from 0 to 2"):
            env.step(3)
    with pelmora.Env(rom, observation="rgb", render_mode="rgb_array", max_steps=2) as env:
        env.reset()
        assert env.step(0)[3] is False and env.step(0)[3] is True
        assert env.render().shape == (144, 160, 3) and env.observation_space.shape == (144, 160, 3)
    for arguments, message in [({"frame_skip": 0}, "frame_skip"), ({"observation": "sound"}, "observation"),
                               ({"actions": [("a", "z")]}, "unknown button 'z'"), ({"actions": []}, "actions"),
                               ({"render_mode": "human"}, "render_mode")]:
        with pytest.raises(ValueError, match=message):
            pelmora.Env(rom, **arguments)
    pelmora.Machine(rom).close()  # a refused environment leaves no machine open


# ---------------------------------------------------------------------------------------------
# The runner's files: symbols, serial, battery RAM, reference pictures; views of video memory

# LD A,0x48; LDH (0x01),A; LD A,0x81; LDH (0x02),A (sends "H"); LD A,0x69; LDH (0x01),A;
# LD A,0x81; LDH (0x02),A (sends "i"); loop: JR loop
SERIAL_CODE = [0x3E, 0x48, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02, 0x3E, 0x69, 0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02,
               0x18, 0xFE]


def test_symbols_serial_and_views(tmp_path):
    rom = make_rom(tmp_path / "serial.gb", SERIAL_CODE)
    symbols = tmp_path / "serial.sym"
    symbols.write_text("; RGBDS\n00:0150 Start\n00:0160 Idle\n00:C000 wCounter\n")
    with pelmora.Machine(rom, symbols=symbols) as gb:
        assert gb.symbols == {"Start": 0x150, "Idle": 0x160, "wCounter": 0xC000}
        assert gb.address_of("Idle") == 0x160
        assert gb.until("serial~H", 5) and gb.serial.startswith(b"H")
        assert gb.until("pc=Idle", 5) and gb.serial == b"Hi"
        assert gb.until("serial~Hi", 1) and not gb.until("serial~Hi\\x21", 1)
        stops = []
        gb.add_hook("Idle", lambda m: stops.append(m.pc) or True)
        gb.run(3)
        assert stops == [0x160]
        gb.remove_hook("Idle")
        with pytest.raises(ValueError, match="'Nowhere' is not in the symbol file"):
            gb.add_hook("Nowhere", print)
        with pytest.raises(ValueError, match="that is the symbol file"):
            gb.screenshot(symbols)
        # Tiles, maps and sprites are views of memory in their shapes.
        gb.memory[0x8010:0x8020] = range(16)
        gb.memory[0x9C00 + 32 + 5] = 7
        gb.memory[0xFE00 + 4 * 39 + 1] = 99
        assert list(gb.tiles[1]) == list(range(16)) and gb.tiles.shape == (384, 16)
        assert gb.tile_maps[1, 1, 5] == 7 and gb.sprites[39, 1] == 99
        gb.sprites[0, 0] = 16
        assert gb.memory[0xFE00] == 16
    with pelmora.Machine(rom) as gb:
        with pytest.raises(ValueError, match=r"no symbol file was given \(symbols=\)"):
            gb.address_of("Idle")
    for content, message in [("nothing here\n", "symbols '.*': "), (None, "No such file")]:
        path = tmp_path / "bad.sym"
        if content is None:
            path.unlink()
        else:
            path.write_text(content)
        with pytest.raises((ValueError, OSError), match=message):
            pelmora.Machine(rom, symbols=path)


def test_battery_ram_in_and_out(tmp_path):
    rom = make_rom(tmp_path / "battery.gb", IDLE_CODE, size_code=1)
    data = bytearray(rom.read_bytes())
    data[0x147] = 0x03  # MBC1+RAM+BATTERY
    rom.write_bytes(bytes(data))
    saved = tmp_path / "battery.sav"
    saved.write_bytes(bytes(range(256)) * 32)
    with pelmora.Machine(rom) as gb:
        gb.load_battery(saved)
        assert bytes(gb.memory[0xA000:0xC000]) == saved.read_bytes()
        gb.memory[0xA000] = 0xEE
        gb.save_battery(saved)  # the file it was read from may be written back
        assert saved.read_bytes()[:2] == b"\xee\x01" and len(saved.read_bytes()) == 8192
        with pytest.raises(ValueError, match="that is the battery file"):
            gb.screenshot(saved)
        with pytest.raises(ValueError, match="cannot write battery '.*': that is the ROM"):
            gb.save_battery(rom)
        (tmp_path / "short.sav").write_bytes(b"\0" * 100)
        with pytest.raises(ValueError, match="cannot read battery"):
            gb.load_battery(tmp_path / "short.sav")
        with pytest.raises(FileNotFoundError):
            gb.load_battery(tmp_path / "none.sav")
    with pelmora.Machine(make_rom(tmp_path / "plain.gb", IDLE_CODE)) as gb:
        with pytest.raises(ValueError, match=r"the cartridge \(type 00\) has no battery"):
            gb.save_battery(tmp_path / "plain.sav")
        assert not (tmp_path / "plain.sav").exists()


def test_compare_counts_as_expect_does(headless, tmp_path):
    rom = demo_rom("demo.gb")
    reference = tmp_path / "at75.png"
    subprocess.run([headless, str(rom), "--frames", "75", "--screenshot", str(reference), "--scale", "2"],
                   check=True, capture_output=True)
    for frames in (75, 90):
        done = subprocess.run([headless, str(rom), "--frames", str(frames), "--expect", str(reference)],
                              capture_output=True, text=True)
        with pelmora.Machine(rom) as gb:
            gb.run(frames)
            count = gb.compare(reference)
        assert (count == 0) == (done.returncode == 0) and (frames == 75) == (count == 0)
        if count:
            assert f"{count} pixels differ" in done.stderr or str(count) in done.stderr
    with pelmora.Machine(rom) as gb:
        with pytest.raises(ValueError, match="reference '.*': it is"):
            gb.compare(rom)
        with pytest.raises(OSError, match="No such file"):
            gb.compare(tmp_path / "none.png")


def test_record_gif_as_pelmora_headless(headless, tmp_path):
    rom = demo_rom("demo.gb")
    for frames, scale in [(40, 1), (0, 2)]:
        expected = tmp_path / "headless.gif"
        subprocess.run([headless, str(rom), "--frames", str(frames), "--record", str(expected), "--scale",
                        str(scale)], check=True, capture_output=True)
        with pelmora.Machine(rom) as gb:
            gb.record_gif(tmp_path / "python.gif", scale=scale)
            with pytest.raises(RuntimeError, match="already being recorded"):
                gb.record_gif(tmp_path / "other.gif")
            gb.run(frames)
            gb.stop_recording()
            gb.stop_recording()  # nothing more to finish
        assert (tmp_path / "python.gif").read_bytes() == expected.read_bytes(), frames
    with pelmora.Machine(rom) as gb:
        gb.record_gif(tmp_path / "closed.gif")
        gb.run(5)
    assert (tmp_path / "closed.gif").read_bytes().startswith(b"GIF89a")  # close() finished it
    with pelmora.Machine(rom) as gb:
        with pytest.raises(ValueError, match="cannot write recording '.*': that is the ROM"):
            gb.record_gif(rom)
        with pytest.raises(OSError, match="cannot write recording"):
            gb.record_gif(tmp_path / "none" / "x.gif")


# ---------------------------------------------------------------------------------------------
# Debug messages

def message_code(type_word, payload):
    """LD D,D; JR over the message; the 0x6464 signature; the type word; the payload."""
    return [0x52, 0x18, 4 + len(payload), 0x64, 0x64, type_word & 0xFF, type_word >> 8] + list(payload)


def test_debug_messages_are_read_while_asked_for(tmp_path):
    # LD A,0x42; an inline message; a pointed one (the text at 0x0200 in the ROM); JR to itself.
    code = [0x3E, 0x42] + message_code(0, b"A is %A%") + message_code(1, bytes([0x00, 0x02, 0x00, 0x00]))
    rom = make_rom(tmp_path / "messages.gb", code + [0x18, 0xFE])
    data = bytearray(rom.read_bytes())
    data[0x200:0x208] = b"pointed\0"
    rom.write_bytes(bytes(data))
    with pelmora.Machine(rom) as gb:
        assert gb.debug_messages is False
        gb.run(2)
        assert gb.messages == []  # off unless asked
    with pelmora.Machine(rom) as gb:
        gb.debug_messages = True
        gb.add_hook(0x0152, lambda m: None)  # a hook stopping at the message reads it once
        gb.run(3)
        assert gb.messages == ["A is 42", "pointed"]
        gb.debug_messages = True  # set again: the list starts empty
        assert gb.messages == []
        with pytest.raises(TypeError):
            gb.debug_messages = 1


@pytest.mark.parametrize("frames", [1, 3])
def test_pelmora_headless_takes_the_keys_a_state_has_pending(headless, tmp_path, frames):
    rom = demo_rom("demo.gb")
    with pelmora.Machine(rom) as gb:
        gb.run(10)
        gb.press("right")
        gb.release("right")
        gb.hold("a", 2)
        gb.save_state_file(tmp_path / "keys.state")
        gb.run(frames)
        status, state, frame, memory = run_headless(headless, rom, tmp_path, frames,
                                                    load_state=tmp_path / "keys.state")
        assert status == 0
        assert machine_state(gb) == headless_fields(state)
        assert (gb.screen.tobytes(), gb.memory.tobytes()) == (frame, memory)
    assert (state["directionLatch"], state["buttonLatch"]) == ((0xCE, 0xCE) if frames == 1 else (0xCF, 0xCF))
