"""Machine(rom, sound=True): the samples of each run, as pelmora-headless --audio writes them, and
states that carry the sound unit."""
import subprocess

import numpy as np

import pelmora
from conftest import make_rom

# Both sides at full volume, channel 2 a 50 % pulse of period 1920 (1,024 Hz), then JR -2.
TONE_CODE = [0x3E, 0x77, 0xE0, 0x24, 0x3E, 0xFF, 0xE0, 0x25, 0x3E, 0x80, 0xE0, 0x16, 0x3E, 0xF0, 0xE0, 0x17,
             0x3E, 0x80, 0xE0, 0x18, 0x3E, 0x87, 0xE0, 0x19, 0x18, 0xFE]


def test_sound_is_the_samples_of_each_run(headless, tmp_path):
    rom = make_rom(tmp_path / "tone.gb", TONE_CODE)
    with pelmora.Machine(rom) as gb:
        gb.run(10)
        assert gb.sound is None and gb.sound_rate is None  # off by default
    with pelmora.Machine(rom, sound=True) as gb:
        assert gb.sound_rate == 48000
        gb.run(60)
        first = gb.sound
        assert first.dtype == np.int16 and first.shape[1] == 2
        assert abs(len(first) - 60 * 48000 / 59.7275) < 40
        gb.run(30)
        second = gb.sound
        assert abs(len(second) - 30 * 48000 / 59.7275) < 2
        left = second[:, 0].astype(float)
        rising = np.nonzero((left[:-1] < 0) & (left[1:] >= 0))[0]
        assert abs((len(rising) - 1) * 48000 / (rising[-1] - rising[0]) - 1024) < 1
        # The same samples as pelmora-headless --audio writes.
        subprocess.run([headless, str(rom), "--quiet", "--frames", "90", "--audio", str(tmp_path / "t.wav")],
                       check=True)
        wav = np.frombuffer((tmp_path / "t.wav").read_bytes()[44:], dtype="<i2").reshape(-1, 2)
        assert np.array_equal(wav, np.concatenate([first, second]))


def test_states_carry_the_sound(tmp_path):
    rom = make_rom(tmp_path / "tone.gb", TONE_CODE)
    with pelmora.Machine(rom, sound=True) as gb:
        gb.run(25)
        state = gb.save_state()
        gb.run(20)
        expected = gb.sound
        gb.run(7)
        gb.load_state(state)
        gb.run(20)
        assert np.array_equal(gb.sound, expected)
