"""A script written with types, checked by mypy --strict against the installed stubs."""
import sys

import numpy as np
import numpy.typing as npt

import pelmora


def brightest_row(path: str) -> int:
    with pelmora.Machine(path) as gb:
        gb.set_buttons(["a", "right"])
        gb.hold("start", 2)
        gb.run(30, render=True)
        met: bool = gb.until("still=2", 100)
        screen: npt.NDArray[np.uint8] = gb.screen
        held: frozenset[str] = gb.buttons
        state: bytes = gb.save_state()
        gb.load_state(state)
        gb.flag_h = 1
        taken: bytes = gb.snapshot()
        gb.restore(taken)
        gb.add_hook(0x0150, lambda machine: machine.pc == 0x0150)
        gb.remove_hook(0x0150)
        return int(np.argmax(screen.sum(axis=1))) + len(held) + int(met) + gb.flag_h + gb.pc


def episode(path: str) -> float:
    total = 0.0
    with pelmora.Env(path, frame_skip=4, actions=[(), "right", ("a", "right")], max_steps=10) as env:
        observation, info = env.reset(seed=1)
        done = False
        while not done:
            observation, reward, terminated, truncated, info = env.step(1)
            total += reward
            done = terminated or truncated
    return total


if __name__ == "__main__":
    print(brightest_row(sys.argv[1]))
