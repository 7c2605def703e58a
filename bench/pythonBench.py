#!/usr/bin/python3
"""Frames per second of the pelmora Python module next to pelmora-headless's, on one ROM.

    PYTHONPATH=build/python bench/pythonBench.py build/pelmora-headless build/demo/demo-busy.gb

Prints, for each way of running, the lowest and highest of RUNS runs, in frames per second of
processor time (user + system): pelmora-headless --frames N (a process of its own), run(1)
called N times in a Python loop, run(N, render=False), run(N), and run(N) with a hook set at an
address the game never reaches. Each way starts from a freshly loaded ROM, as pelmora-headless
does. Then the microseconds of snapshot(), restore(), save_state() and load_state() on the
same ROM after N / 10 frames.
"""
import argparse
import resource
import subprocess
import time

import pelmora


def child_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def headless_fps(headless, rom, frames):
    start = child_seconds()
    subprocess.run([headless, rom, "--frames", str(frames)], check=True, stdout=subprocess.DEVNULL)
    return frames / (child_seconds() - start)


def module_fps(rom, frames, how):
    with pelmora.Machine(rom) as gb:
        run = gb.run
        start = time.process_time()
        if how == "hook":
            gb.add_hook(0x3FFF, lambda machine: None)  # the last byte of bank 0: never run
        if how == "loop":
            for _ in range(frames):
                run(1)
        else:
            run(frames, render=how != "norender")
        return frames / (time.process_time() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("headless", help="the pelmora-headless program")
    parser.add_argument("rom", help="the ROM, usually build/demo/demo-busy.gb")
    parser.add_argument("--frames", type=int, default=20000, help="frames per run (default 20000)")
    parser.add_argument("--runs", type=int, default=5, help="runs of each way (default 5)")
    options = parser.parse_args()

    ways = [
        ("pelmora-headless --frames N", lambda: headless_fps(options.headless, options.rom, options.frames)),
        ("run(1) in a Python loop", lambda: module_fps(options.rom, options.frames, "loop")),
        ("run(N, render=False)", lambda: module_fps(options.rom, options.frames, "norender")),
        ("run(N)", lambda: module_fps(options.rom, options.frames, "render")),
        ("run(N), a hook never reached", lambda: module_fps(options.rom, options.frames // 10, "hook")),
    ]
    # The ways take turns, so a change in the machine's load falls on all of them alike.
    figures = {name: [] for name, _ in ways}
    for _ in range(options.runs):
        for name, measure in ways:
            figures[name].append(measure())
    reference = sorted(figures[ways[0][0]])[len(figures[ways[0][0]]) // 2]
    print(f"{options.rom}, {options.frames} frames a run, {options.runs} runs; frames per second of CPU time")
    for name, _ in ways:
        values = sorted(figures[name])
        median = values[len(values) // 2]
        print(f"  {name:30} {values[0]:9,.0f} - {values[-1]:9,.0f}   median {median:9,.0f}"
              f"   {100 * median / reference:5.1f} % of pelmora-headless's median")
    print("microseconds per call (lowest of the runs):")
    for name, microseconds in state_costs(options.rom, options.frames // 10, options.runs).items():
        print(f"  {name:30} {microseconds:9,.1f}")


def state_costs(rom, frames, runs):
    with pelmora.Machine(rom) as gb:
        gb.run(frames)
        snapshot, state = gb.snapshot(), gb.save_state()
        calls = {"snapshot()": (gb.snapshot, 2000), "restore(snapshot)": (lambda: gb.restore(snapshot), 2000),
                 "save_state()": (gb.save_state, 200), "load_state(state)": (lambda: gb.load_state(state), 200)}
        costs = {}
        for name, (call, count) in calls.items():
            best = None
            for _ in range(runs):
                start = time.process_time()
                for _ in range(count):
                    call()
                seconds = (time.process_time() - start) / count
                best = seconds if best is None else min(best, seconds)
            costs[name] = best * 1e6
        return costs


if __name__ == "__main__":
    main()
