#!/usr/bin/env python3
"""Writes the ROMs that tools/compareHeadless.sh runs: random-byte ROMs from fixed seeds (32 KiB
and banked 64/256 KiB); random straight-line code over nearly every opcode and every CB opcode,
looped; small hand-assembled loops (busy memory, HALT waiting for VBlank); a picture ROM that
changes scroll, window and LCDC every frame over patterned VRAM and OAM; a timer and interrupt ROM;
a banked ROM switching banks, copying by DMA and writing echo RAM and LY; waiting loops that read
I/O and flags under interrupts; trap loops that a faulty waiting-loop shortcut would get wrong; a
menu that polls the joypad through a call.
Usage:
makeCompareRoms.py OUTDIR"""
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


# The buttons routine of a menu: select the buttons in P1, read P1 twice, CPL, AND 0x0F, store them
# at 0xFF80, deselect, RET.
PAD_ROUTINE = [0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0x2F, 0xE6, 0x0F, 0xE0, 0x80, 0x3E, 0x30,
               0xE0, 0x00, 0xC9]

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
    # A JR NZ at PC -1 (IE = 0x20 at 0xFFFF) reached right after a JR NZ that was not taken: the
    # waiting-loop watch must not take the path between them for a loop.
    # LD A,0x20; LDH (0xFF),A; XOR A; LD HL,0xC000; LD (HL),A; JR NZ,-3; JP 0x0010
    # 0x0010: XOR A; JR NZ,-3; JR -22 (to PC -1, whose JR NZ falls through to 0x0001: JP 0x0050)
    # 0x0050: INC DE; JP 0x0010
    "jump-at-minus-one": program([0x3E, 0x20, 0xE0, 0xFF, 0xAF, 0x21, 0x00, 0xC0, 0x77, 0x20, 0xFD,
                                  0xC3, 0x10, 0x00],
                                 {0x0001: [0xC3, 0x50, 0x00], 0x0010: [0xAF, 0x20, 0xFD, 0x18, 0xEA],
                                  0x0050: [0x13, 0xC3, 0x10, 0x00]}),
    # Trap loops: each comes back to its jump with the same registers and flags although a pass
    # changes memory, so a waiting-loop shortcut that breaks one of its rules adds passes that did
    # not happen. LD HL,0xC000; CP 0x35; JR Z,-4; JR -5: the JR Z is reached after CP, not taken,
    # and again after the JR -5 has run CP's operand as DEC (HL).
    "trap-not-taken": program([0x21, 0x00, 0xC0, 0xFE, 0x35, 0x28, 0xFC, 0x18, 0xFB]),
    # LD HL,0xC000; LD (HL),1; loop: RLC (HL); XOR A; JR Z,loop
    "trap-cb-write": program([0x21, 0x00, 0xC0, 0x36, 0x01, 0xCB, 0x06, 0xAF, 0x28, 0xFB]),
    # LD HL,0xC000; loop: LD A,(HL); INC A; LD (HL),A; XOR A; JR Z,loop
    "trap-hl-write": program([0x21, 0x00, 0xC0, 0x7E, 0x3C, 0x77, 0xAF, 0x28, 0xFA]),
    # Trap loops for loops that write: each pass calls a routine and comes back to its jump with
    # the same registers and flags, but changes a byte or SP, so that a shortcut that breaks one
    # of the rules of a pass standing still adds passes that did not happen.
    # LD SP,0xDFF0; loop: CALL sub; JR loop. sub: LD A,(0xC000); INC A; LD (0xC000),A; XOR A; RET
    "trap-call-new-value": program([0x31, 0xF0, 0xDF, 0xCD, 0x00, 0x02, 0x18, 0xFB],
                                   {0x200: [0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0, 0xAF, 0xC9]}),
    # sub: POP HL; POP BC; INC BC; PUSH BC; PUSH HL; LD BC,0; LD HL,0; RET: the word above the
    # return address counts up through the stack alone.
    "trap-stack-word": program([0x31, 0xF0, 0xDF, 0xCD, 0x00, 0x02, 0x18, 0xFB],
                               {0x200: [0xE1, 0xC1, 0x03, 0xC5, 0xE5, 0x01, 0x00, 0x00, 0x21, 0x00, 0x00,
                                        0xC9]}),
    # LD SP,0xDFF0; LD BC,0; loop: PUSH BC; JR loop: zeros pushed over zeros, only SP moves (down
    # through work RAM, VRAM and at last the code itself).
    "trap-sp-drift": program([0x31, 0xF0, 0xDF, 0x01, 0x00, 0x00, 0xC5, 0x18, 0xFD]),
    # LD SP,0xFFFE; LD A,1; LDH (IE),A; EI; loop: CALL sub; JR loop. sub: LD A,0x10; LDH (P1),A;
    # LDH A,(P1) (P1 now holds the latch); 8 x NOP; LD A,0x30; LDH (P1),A; XOR A; RET. The VBlank
    # handler copies the 0xFF00 page to OAM by DMA and adds P1's stored byte to 0xC000, so a slice
    # that ends between the read and the next selection with the wrong byte at P1 shows.
    "trap-p1-latch": program([0x31, 0xFE, 0xFF, 0x3E, 0x01, 0xE0, 0xFF, 0xFB, 0xCD, 0x00, 0x02, 0x18, 0xFB],
                             {0x40: [0xC3, 0x00, 0x03],
                              0x200: [0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00] + [0x00] * 8
                                     + [0x3E, 0x30, 0xE0, 0x00, 0xAF, 0xC9],
                              # PUSH AF; PUSH HL; LD A,0xFF; LDH (DMA),A; LD A,(0xFE00); LD HL,0xC000;
                              # ADD A,(HL); LD (HL),A; POP HL; POP AF; RETI
                              0x300: [0xF5, 0xE5, 0x3E, 0xFF, 0xE0, 0x46, 0xFA, 0x00, 0xFE, 0x21, 0x00, 0xC0,
                                      0x86, 0x77, 0xE1, 0xF1, 0xD9]}),
    # A menu waiting for a button (the bench's pad ROM): tiles filled, display on, VBlank counting
    # frames at 0xC000; the main loop calls a routine that selects the buttons in P1, reads P1
    # twice, stores the buttons pressed at 0xFF80 and deselects, then tests A and Start; pressed,
    # it scrolls.
    "pad-poll": program([0x31, 0xFE, 0xFF, 0x21, 0x00, 0x80,
                         0x7D, 0x22, 0x7C, 0xFE, 0x88, 0x20, 0xF9,        # fill: LD A,L; LD (HL+),A; ...
                         0x21, 0x00, 0xC0, 0x3E, 0x91, 0xE0, 0x40, 0x3E, 0x01, 0xE0, 0xFF, 0xFB,
                         0xCD, 0x80, 0x01, 0xF0, 0x80, 0xE6, 0x09, 0x28, 0xF7,  # loop: CALL pad; ...
                         0xF0, 0x43, 0x3C, 0xE0, 0x43, 0x18, 0xF0],       # LDH A,(SCX); INC A; ...
                        {0x40: [0x34, 0xD9],                               # INC (HL); RETI
                         0x180: PAD_ROUTINE}),
    # The same menu with interrupts off: nothing but the keys changes what the waiting loop reads
    # from one frame to the next (the P1 latches).
    "trap-pad-keys": program([0x31, 0xFE, 0xFF, 0xF3, 0xCD, 0x80, 0x01, 0xF0, 0x80, 0xE6, 0x09, 0x28, 0xF7,
                              0xF0, 0x43, 0x3C, 0xE0, 0x43, 0x18, 0xF0], {0x180: PAD_ROUTINE}),
}


def randomCode(seed):
    """Random straight-line code at 0x0150, looped by JP 0x0150: every opcode that keeps the run
    inside the program (no HALT, STOP, EI or jumps out), the CB opcodes, memory operands through HL
    and BC/DE set into work RAM or HRAM first, balanced stack use, calls and restarts to RET."""
    rng = random.Random(seed)
    ram = lambda: rng.choice([rng.randrange(0xC000, 0xDE00), rng.randrange(0xFF80, 0xFFFE)])
    code = [0x31, 0xF0, 0xDF]  # LD SP,0xDFF0
    plain = ([op for op in range(0x40, 0xC0) if op != 0x76]
             + [0x03, 0x04, 0x05, 0x07, 0x09, 0x0B, 0x0C, 0x0D, 0x0F, 0x13, 0x14, 0x15, 0x17, 0x19, 0x1B,
                0x1C, 0x1D, 0x1F, 0x23, 0x24, 0x25, 0x27, 0x29, 0x2B, 0x2C, 0x2D, 0x2F, 0x37, 0x3C, 0x3D,
                0x3F, 0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD, 0xF3, 0x00])
    immediate8 = [0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x3E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE]
    while len(code) < 0x3000:
        kind = rng.randrange(12)
        address = ram()
        pointer = [0x21, address & 0xFF, address >> 8]  # LD HL,address
        if kind < 4:
            code += pointer + [rng.choice(plain)]
        elif kind == 4:
            code += [rng.choice(immediate8), rng.randrange(256)]
        elif kind == 5:
            code += pointer + [0xCB, rng.randrange(256)]
        elif kind == 6:  # loads and stores through BC, DE, HL+ and HL-, (nn), the high page, (HL) forms
            pair = rng.choice([0x01, 0x11])
            code += [pair, address & 0xFF, address >> 8, rng.choice([0x02, 0x0A, 0x12, 0x1A])]
            code += pointer + [rng.choice([0x22, 0x2A, 0x32, 0x3A, 0x34, 0x35, 0x36, 0x00])]
            if code[-1] == 0x36:
                code.append(rng.randrange(256))
            code += [rng.choice([0xEA, 0xFA]), address & 0xFF, address >> 8]
            code += [rng.choice([0xE0, 0xF0]), rng.randrange(0x80, 0xFF), rng.choice([0xE2, 0xF2])]
        elif kind == 7:  # stack: balanced pushes and pops, AF included
            code += [rng.choice([0xC5, 0xD5, 0xE5, 0xF5]), rng.choice([0xC1, 0xD1, 0xE1, 0xF1])]
        elif kind == 8:  # SP arithmetic and LD (nn),SP, then SP back
            code += [0xE8, rng.randrange(256), 0xF8, rng.randrange(256), 0x08, address & 0xFF, address >> 8,
                     0x31, 0xF0, 0xDF]
        elif kind == 9:  # a conditional relative jump over a NOP, conditional returns from a call
            code += [rng.choice([0x20, 0x28, 0x30, 0x38]), 0x01, 0x00]
            code += [rng.choice([0xC4, 0xCC, 0xD4, 0xDC, 0xCD]), 0x00, 0x60]
        elif kind == 10:  # a restart (each vector holds RET) and an absolute conditional jump onward
            code += [rng.choice([0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF, 0xF7, 0xFF])]
            target = 0x150 + len(code) + 3 + 1
            code += [rng.choice([0xC2, 0xCA, 0xD2, 0xDA]), target & 0xFF, target >> 8, 0x00]
        else:  # JP HL to the next instruction, ADD HL,SP
            target = 0x150 + len(code) + 4
            code += [0x21, target & 0xFF, target >> 8, 0xE9, 0x39]
    code += [0xC3, 0x50, 0x01]  # JP 0x0150
    vectors = {v: [0xC9] for v in range(0x00, 0x40, 0x08)}  # RST targets: RET
    vectors[0x6000] = [rng.choice([0xC0, 0xC8, 0xD0, 0xD8]), 0xC9]  # RET cc, then RET
    return program(code, vectors)


def bankedProgram(code, vectors, banks):
    rom = bytearray(banks * 0x4000)
    header(rom, 0x01, {4: 1, 16: 3}[banks])
    rom[0x150:0x150 + len(code)] = bytes(code)
    for address, body in vectors.items():
        rom[address:address + len(body)] = bytes(body)
    for bank in range(1, banks):  # each bank: a routine at 0x4000 that loads its number and returns
        base = bank * 0x4000
        rom[base:base + 3] = bytes([0x3E, bank, 0xC9])
        for i in range(3, 0x4000):
            rom[base + i] = (bank * 29 + i * 7) & 0xFF
    return rom


# Picture: VRAM and OAM filled with patterns, then each VBlank moves SCX, SCY, WX, WY and steps
# LCDC (display always on) through all 128 combinations of its other bits.
PICTURE = program(
    [0x31, 0xFE, 0xFF,              # LD SP,0xFFFE
     0x21, 0x00, 0x80,              # LD HL,0x8000
     0x7D, 0xAC, 0x07, 0x22,        # fill: LD A,L; XOR H; RLCA; LD (HL+),A
     0x7C, 0xFE, 0xA0, 0x20, 0xF7,  # LD A,H; CP 0xA0; JR NZ,fill
     0x21, 0x00, 0xFE,              # LD HL,0xFE00
     0x7D, 0x87, 0x85, 0xC6, 0x05, 0x22,  # oam: LD A,L; ADD A,A; ADD A,L; ADD A,5; LD (HL+),A
     0x7D, 0xFE, 0xA0, 0x20, 0xF5,  # LD A,L; CP 0xA0; JR NZ,oam
     0x3E, 0x01, 0xE0, 0xFF,        # LD A,1; LDH (IE),A
     0xFB,                          # EI
     0x76, 0x18, 0xFD],             # wait: HALT; JR wait
    {0x40: [0xC3, 0x00, 0x02],      # JP 0x0200
     0x200: [0xF0, 0x43, 0xC6, 0x03, 0xE0, 0x43,   # SCX += 3
             0xF0, 0x42, 0xC6, 0x05, 0xE0, 0x42,   # SCY += 5
             0xF0, 0x4B, 0xC6, 0x07, 0xE0, 0x4B,   # WX += 7
             0xF0, 0x4A, 0xC6, 0x0B, 0xE0, 0x4A,   # WY += 11
             0x04, 0x78, 0xF6, 0x80, 0xE0, 0x40,   # INC B; LD A,B; OR 0x80; LDH (LCDC),A
             0xD9]})                               # RETI

# Timer and interrupts: the timer, LCD-status (coincidence, mode 0, mode 2) and VBlank entries;
# the VBlank handler steps TAC through its four rates, the LCD-status handler moves LYC and
# toggles the mode-2 source, the timer handler counts; the main loop works on memory.
TIMERS = program(
    [0x31, 0xFE, 0xFF,              # LD SP,0xFFFE
     0x3E, 0x05, 0xE0, 0x07,        # LD A,5; LDH (TAC),A
     0x3E, 0xF0, 0xE0, 0x06,        # LD A,0xF0; LDH (TMA),A
     0x3E, 0x48, 0xE0, 0x41,        # LD A,0x48; LDH (STAT),A
     0x3E, 0x10, 0xE0, 0x45,        # LD A,0x10; LDH (LYC),A
     0x3E, 0x07, 0xE0, 0xFF,        # LD A,7; LDH (IE),A
     0x21, 0x00, 0xC0, 0xFB,        # LD HL,0xC000; EI
     0x2A, 0x81, 0x4F, 0x13, 0x7A, 0xE6, 0x1F, 0xF6, 0xC0, 0x67, 0x18, 0xF5],
    # loop: LD A,(HL+); ADD A,C; LD C,A; INC DE; LD A,D; AND 0x1F; OR 0xC0; LD H,A; JR loop
    {0x40: [0xC3, 0x00, 0x02], 0x48: [0xC3, 0x20, 0x02], 0x50: [0x04, 0xD9],
     0x200: [0xF5, 0xF0, 0x07, 0x3C, 0xF6, 0x04, 0xE6, 0x07, 0xE0, 0x07, 0xF1, 0xD9],
     0x220: [0xF5, 0xF0, 0x41, 0xEE, 0x20, 0xE0, 0x41, 0xF0, 0x45, 0xC6, 0x07, 0xE0, 0x45, 0xF1, 0xD9]})

# Banks, DMA, echo RAM, LY and P1: a 64 KiB banked ROM. Each pass selects the next bank (0 to 4,
# 4 missing), calls its routine at 0x4000, copies 0xC000 to OAM by DMA, writes the echo of work
# RAM and LY, reads both key groups through P1, and runs a few CB operations on (HL).
BANKS = bankedProgram(
    [0x31, 0xFE, 0xFF, 0x06, 0x00,  # LD SP,0xFFFE; LD B,0
     0x04, 0x78, 0xE6, 0x07, 0xEA, 0x00, 0x20,   # loop: INC B; LD A,B; AND 7; LD (0x2000),A
     0xCD, 0x00, 0x40,              # CALL 0x4000
     0xEA, 0x34, 0xE1,              # LD (0xE134),A   echo of 0xC134
     0xFA, 0x00, 0x50, 0xEA, 0x00, 0xC0,  # LD A,(0x5000); LD (0xC000),A
     0x3E, 0xC0, 0xE0, 0x46,        # LD A,0xC0; LDH (DMA),A
     0xE0, 0x44,                    # LDH (LY),A
     0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0x4F,  # LD A,0x20; LDH (P1),A; LDH A,(P1); LD C,A
     0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0x57,  # LD A,0x10; LDH (P1),A; LDH A,(P1); LD D,A
     0x21, 0x34, 0xC1,              # LD HL,0xC134
     0xCB, 0x36, 0xCB, 0x46, 0xCB, 0xFE, 0xCB, 0x8E, 0xCB, 0x16,  # SWAP, BIT 0, SET 7, RES 1, RL (HL)
     0x27, 0x8E, 0x9E,              # DAA; ADC A,(HL); SBC A,(HL)
     0x18, 0xC7],                   # JR loop
    {}, 4)


def pollLoops(seed):
    """Waiting loops at 0x0150 under interrupts: each ends in a relative jump back over a few
    instructions that only read (I/O, HRAM flags the handlers move, P1 under changing select bits)
    and compute, some of them standing still until an interrupt or a new line changes what they
    read, some changing a register on every pass; between the loops a little work that writes."""
    rng = random.Random(seed)
    code = [0x31, 0xF0, 0xDF,                           # LD SP,0xDFF0
            0x3E, rng.choice([0x01, 0x03, 0x05, 0x07, 0x11, 0x1F]), 0xE0, 0xFF,  # IE
            0x3E, rng.choice([0x00, 0x08, 0x20, 0x40, 0x48]), 0xE0, 0x41,  # STAT sources
            0x3E, rng.choice([0x04, 0x05, 0x06, 0x07, 0x00]), 0xE0, 0x07,  # TAC
            0x3E, rng.randrange(256), 0xE0, 0x45,       # LYC
            0x21, 0x80, 0xFF,                           # LD HL,0xFF80
            0xFB]                                       # EI
    top = 0x150 + len(code)
    sources = [0x80, 0x81, 0x82, 0x44, 0x04, 0x41, 0x00, 0x0F, 0x05, 0x80, 0x80]
    pure1 = [0x00, 0x47, 0x4F, 0x57, 0x5F, 0x78, 0x79, 0x7F, 0xB7, 0xA7, 0xAF, 0x2F, 0x37, 0x3F,
             0x27, 0x07, 0x0F, 0x17, 0x1F, 0x88, 0x98, 0xD3, 0xE3, 0x7E, 0x46, 0x0A, 0x1A, 0xF2,
             0x04, 0x0D, 0x13, 0x2B, 0x09]
    for _ in range(rng.randrange(4, 9)):
        if rng.random() < 0.5:
            code += [0x3E, rng.choice([0x00, 0x10, 0x20, 0x30]), 0xE0, 0x00]  # P1 select
        if rng.random() < 0.5:
            code += [0x21, rng.choice([0x80, 0x81, 0x82, 0x44, 0x00]), 0xFF]  # LD HL,flag
        if rng.random() < 0.3:
            code += [0x01, rng.choice([0x41, 0x44, 0x80]), 0xFF]  # LD BC,flag
        if rng.random() < 0.3:
            code += [0x0E, rng.choice([0x44, 0x00, 0x81])]  # LD C,n
        loop = []
        for _ in range(rng.randrange(0, 4)):
            kind = rng.random()
            if kind < 0.5:
                loop += [rng.choice(pure1)]
            elif kind < 0.7:
                loop += [0xCB, rng.choice([0x46, 0x4E, 0x7E, 0x47, 0x37, 0x11, 0x28, 0x3F, 0x80, 0xC1])]
            elif kind < 0.85:
                loop += [rng.choice([0x06, 0x0E, 0x3E, 0xFE, 0xE6, 0xF6, 0xCE, 0xE8, 0xF8]), rng.choice([0, 1, 0x80])]
            else:
                loop += [0xFA, rng.choice([0x80, 0x44, 0x00]), 0xFF]  # LD A,(nn)
        loop += [0xF0, rng.choice(sources)]  # LDH A,(n)
        loop += rng.choice([[0xFE, rng.randrange(256)], [0xE6, 1 << rng.randrange(8)], [0xB7], [0xCB, 0x47 | (rng.randrange(8) << 3)]])
        jump = rng.choice([0x20, 0x28, 0x30, 0x38, 0x20, 0x28])
        loop += [jump, (-(len(loop) + 2)) & 0xFF]
        code += loop
        code += [0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0]  # LD A,(0xC000); INC A; LD (0xC000),A
        if rng.random() < 0.3:
            code += [0x18, 0xFE] if rng.random() < 0.1 else [0x05, 0x20, 0xFD]  # a jump to itself, or DEC B; JR NZ
    code += [0xC3, top & 0xFF, top >> 8]
    handlers = {0x40: [0xF5, 0xF0, 0x80, 0x3C, 0xE0, 0x80, 0xF1, 0xD9],   # HRAM 0x80 + 1
                0x48: [0xF5, 0xF0, 0x81, 0xC6, 0x03, 0xE0, 0x81, 0xF1, 0xD9],  # HRAM 0x81 + 3
                0x50: [0x04, 0xD9],                                      # INC B (left changed)
                0x60: [0xF5, 0xF0, 0x82, 0x3C, 0xE0, 0x82, 0xF1, 0xD9]}  # HRAM 0x82 + 1
    return program(code, handlers)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    roms = dict(ROMS)
    roms["picture"] = PICTURE
    roms["timers"] = TIMERS
    roms["banks-dma"] = BANKS
    for seed in range(1, 7):
        roms["random-code-%02d" % seed] = randomCode(300 + seed)
    for seed in range(1, 13):
        roms["poll-loops-%02d" % seed] = pollLoops(400 + seed)
    for seed in range(1, 13):
        roms["random32-%02d" % seed] = randomRom(seed, 2)
    for seed in range(1, 5):
        roms["random64-%02d" % seed] = randomRom(100 + seed, 4)
        roms["random256-%02d" % seed] = randomRom(200 + seed, 16)
    for name, rom in roms.items():
        with open(os.path.join(out, name + ".gb"), "wb") as f:
            f.write(rom)


main()
