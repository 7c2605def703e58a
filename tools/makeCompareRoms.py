#!/usr/bin/env python3
"""Writes the ROMs that tools/compareHeadless.sh runs: random-byte ROMs from fixed seeds (32 KiB
and banked 64/256 KiB), plus small hand-assembled loops (busy registers, busy memory, HALT waiting
for VBlank). Usage: makeCompareRoms.py OUTDIR"""
import os
import random
import sys


def header(rom, cartType=0x00, sizeCode=0x00):
    rom[0x100:0x104] = bytes([0x00, 0xC3, 0x50, 0x01])  # NOP; JP 0x0150
    rom[0x147] = cartType
    rom[0x148] = sizeCode
    rom[0x149] = 0x00


def randomRom(seed, banks):
    rng = random.Random(seed)
    rom = bytearray(rng.getrandbits(8) for _ in range(banks * 0x4000))
    header(rom, 0x01 if banks > 2 else 0x00, {2: 0, 4: 1, 16: 3}[banks])
    return rom


def program(code, vectors=None):
    rom = bytearray(0x8000)
    header(rom)
    rom[0x150:0x150 + len(code)] = bytes(code)
    for address, body in (vectors or {}).items():
        rom[address:address + len(body)] = bytes(body)
    return rom


ROMS = {
    # LD SP,0xFFFE; LD HL,0xC000; loop: LD (HL+),A; INC A; LD B,(HL); ADD A,B; PUSH BC; CALL sub;
    # POP DE; LDH (0x80),A; LDH A,(0x81); XOR (HL); LD (0xD000),A; DEC L; JR loop
    # sub: LD A,(0xD000); RET
    "busy-memory": program([0x31, 0xFE, 0xFF, 0x21, 0x00, 0xC0,
                            0x22, 0x3C, 0x46, 0x80, 0xC5, 0xCD, 0x70, 0x01, 0xD1, 0xE0, 0x80,
                            0xF0, 0x81, 0xAE, 0xEA, 0x00, 0xD0, 0x2D, 0x18, 0xEC]
                           + [0x00] * (0x170 - 0x150 - 26) + [0xFA, 0x00, 0xD0, 0xC9]),
    # LD SP,0xFFFE; LD A,1; LDH (0xFF),A; EI; loop: HALT; JR loop. VBlank handler: INC B; RETI.
    "halt-vblank": program([0x31, 0xFE, 0xFF, 0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0x76, 0x18, 0xFD],
                           {0x40: [0x04, 0xD9]}),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    roms = dict(ROMS)
    for seed in range(1, 13):
        roms["random32-%02d" % seed] = randomRom(seed, 2)
    for seed in range(1, 5):
        roms["random64-%02d" % seed] = randomRom(100 + seed, 4)
        roms["random256-%02d" % seed] = randomRom(200 + seed, 16)
    for name, rom in roms.items():
        with open(os.path.join(out, name + ".gb"), "wb") as f:
            f.write(rom)


main()
