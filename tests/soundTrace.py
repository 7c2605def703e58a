#!/usr/bin/env python3
"""What a recording of the desktop program's sound holds (SDL's disk driver: raw 16-bit
little-endian stereo at 48,000 Hz), for tests/desktop_sound_test.sh. Standard library only.

  soundTrace.py FILE             prints: seconds, the first sound's time, the tone's frequency
                                 over the steady part, and the gaps (2 ms stretches nearly
                                 silent) after the first half second of sound
  soundTrace.py FILE silences    prints the silent stretches of 0.3 s or more after the first sound
  soundTrace.py FILE last S      prints what the last S seconds recorded so far hold: "sound"
                                 (every 2 ms of them loud), "silent" (every 2 ms nearly silent)
                                 or "mixed"; "short" while fewer than S seconds are recorded
"""
import array
import sys

RATE = 48000
WINDOW = 96  # 2 ms


def left_channel(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2]


def last(path, seconds):
    frames = int(seconds * RATE)
    with open(path, "rb") as f:
        f.seek(0, 2)
        whole = f.tell() // 4
        if whole < frames:
            return "short"
        f.seek((whole - frames) * 4)
        samples = array.array("h")
        samples.frombytes(f.read(frames * 4))
    if sys.byteorder != "little":
        samples.byteswap()
    left = samples[0::2]
    peaks = [max(abs(v) for v in left[i:i + WINDOW]) for i in range(0, len(left) - WINDOW + 1, WINDOW)]
    if all(peak >= 2000 for peak in peaks):
        return "sound"
    if all(peak < 300 for peak in peaks):
        return "silent"
    return "mixed"


def main():
    if len(sys.argv) > 3 and sys.argv[2] == "last":
        print(last(sys.argv[1], float(sys.argv[3])))
        return
    left = left_channel(sys.argv[1])
    first = next((n for n, v in enumerate(left) if abs(v) > 100), None)
    if first is None:
        print("seconds %.2f silent" % (len(left) / RATE))
        return
    sound = left[first:]
    peaks = [max(abs(v) for v in sound[i:i + WINDOW]) for i in range(0, len(sound) - WINDOW, WINDOW)]
    if len(sys.argv) > 2 and sys.argv[2] == "silences":
        run = 0
        for n, peak in enumerate(peaks + [99999]):
            if peak < 300:
                run += 1
                continue
            if run * WINDOW >= 0.3 * RATE:
                print("silence %.2f %.2f" % ((n - run) * WINDOW / RATE, run * WINDOW / RATE))
            run = 0
        return
    steady = sound[RATE // 2:]
    crossings = [n for n in range(1, len(steady)) if steady[n - 1] < 0 <= steady[n]]
    hz = (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0]) if len(crossings) > 1 else 0
    gaps = sum(1 for peak in peaks[RATE // 2 // WINDOW:] if peak < 2000)
    print("seconds %.2f first %.3f hz %.2f gaps %d" % (len(left) / RATE, first / RATE, hz, gaps))


main()
