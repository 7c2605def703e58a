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
        return int(np.argmax(screen.sum(axis=1))) + len(held) + int(met) + gb.flag_h + gb.pc


if __name__ == "__main__":
    print(brightest_row(sys.argv[1]))
