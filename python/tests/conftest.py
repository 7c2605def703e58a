"""Fixtures of the pelmora module's tests: pelmora-headless, the demo ROMs, small ROMs of our own."""
import json
import os
import subprocess
from pathlib import Path

import pytest

HEADLESS = os.environ.get("PELMORA_HEADLESS", "")
DEMO_DIR = Path(os.environ.get("PELMORA_DEMO_DIR", ""))


@pytest.fixture
def headless():
    if not HEADLESS or not os.access(HEADLESS, os.X_OK):
        pytest.skip("PELMORA_HEADLESS does not name pelmora-headless")
    return HEADLESS


def demo_rom(name):
    path = DEMO_DIR / name
    if not path.is_file():
        pytest.skip(f"{path} was not built (needs SDCC)")
    return path


def make_rom(path, code, size_code=0):
    """A 32 KiB ROM (or 32 << size_code KiB) with code at 0x0150 and `JP 0x0150` at 0x0100."""
    banks = 2 << size_code
    rom = bytearray(b"\xff" * (0x4000 * banks))
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])
    rom[0x134:0x13F] = b"PYTEST\0\0\0\0\0"
    rom[0x147] = 0x01 if size_code else 0x00
    rom[0x148] = size_code
    rom[0x149] = 0
    rom[0x150:0x150 + len(code)] = bytes(code)
    path.write_bytes(bytes(rom))
    return path


def run_headless(headless, rom, tmp_path, frames, script="", until=None, fast=False, load_state=None,
                 save_state=None):
    """Runs pelmora-headless and returns (status, state dict, framebuffer bytes, memory bytes)."""
    state, frame, memory = tmp_path / "state.json", tmp_path / "frame.pgm", tmp_path / "memory.bin"
    args = [headless, str(rom), "--frames", str(frames), "--state", str(state), "--framebuffer", str(frame),
            "--memory", str(memory)]
    if script:
        args += ["--input", script]
    if until:
        args += ["--until", until]
    if fast:
        args += ["--fast"]
    if load_state:
        args += ["--load-state", str(load_state)]
    if save_state:
        args += ["--save-state", str(save_state)]
    done = subprocess.run(args, capture_output=True)
    pgm = frame.read_bytes()
    header = b"P5\n160 144\n255\n"
    assert pgm.startswith(header)
    return done.returncode, json.loads(state.read_text()), pgm[len(header):], memory.read_bytes()
