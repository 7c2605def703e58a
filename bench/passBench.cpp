// Speed of the main-loop pass (one frame run and drawn) on three small ROMs built here as bytes:
// a CPU-busy ROM that never halts and draws all three layers, a ROM that waits in HALT for the
// VBlank entry each frame, and a menu that polls the joypad through a subroutine. Run with
// --benchmark_repetitions=10 for medians; --write-roms=DIR writes the three ROMs as files (for measuring
// pelmora-headless itself).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "shell/run/bufferFrame.h"
#include "shell/run/pass.h"
#include "shell/state/bufferFrameState.h"
#include "shell/state/rewind.h"
#include "shell/state/saveState.h"
#include "tests/romBuilder.h"
#include "video/video.h"

namespace {

// clang-format off
const std::vector<uint8_t> busyCode = {
    0x21, 0x00, 0x80,  // 0x150 LD HL,0x8000
    0x7D,              // 0x153 LD A,L         fill 0x8000-0x9FFF: tiles and both maps
    0xAC,              // 0x154 XOR H
    0x22,              // 0x155 LD (HL+),A
    0x7C,              // 0x156 LD A,H
    0xFE, 0xA0,        // 0x157 CP 0xA0
    0x20, 0xF8,        // 0x159 JR NZ,0x153
    0x21, 0x00, 0xFE,  // 0x15B LD HL,0xFE00
    0x0E, 0x28,        // 0x15E LD C,40        40 sprites at Y = X = tile = 4 x C
    0x79,              // 0x160 LD A,C
    0x87,              // 0x161 ADD A,A
    0x87,              // 0x162 ADD A,A
    0x22, 0x22, 0x22, 0x22,  // 0x163 LD (HL+),A four times
    0x0D,              // 0x167 DEC C
    0x20, 0xF6,        // 0x168 JR NZ,0x160
    0x3E, 0x57,        // 0x16A LD A,0x57
    0xE0, 0x4B,        // 0x16C LD (WX),A
    0x3E, 0x48,        // 0x16E LD A,0x48
    0xE0, 0x4A,        // 0x170 LD (WY),A
    0x3E, 0xB3,        // 0x172 LD A,0xB3      display, background, sprites, window, tiles at 0x8000
    0xE0, 0x40,        // 0x174 LD (LCDC),A
    0x21, 0x00, 0xC0,  // 0x176 LD HL,0xC000   busy loop, never halts
    0x06, 0x00,        // 0x179 LD B,0
    0x7E,              // 0x17B LD A,(HL)      inner loop: 5 instructions, 11 cycle units
    0x80,              // 0x17C ADD A,B
    0x22,              // 0x17D LD (HL+),A
    0x04,              // 0x17E INC B
    0x20, 0xFA,        // 0x17F JR NZ,0x17B
    0x18, 0xF3,        // 0x181 JR 0x176
};

const std::vector<uint8_t> haltCode = {
    0x21, 0x00, 0xC0,  // 0x150 LD HL,0xC000
    0x3E, 0x01,        // 0x153 LD A,1
    0xE0, 0xFF,        // 0x155 LD (IE),A      VBlank only
    0xFB,              // 0x157 EI
    0x76,              // 0x158 HALT
    0x18, 0xFD,        // 0x159 JR 0x158
};

// A menu waiting for a button: the main loop calls a joypad routine that selects the buttons in
// P1, reads P1 twice, stores the pressed buttons in HRAM and deselects, then tests A and Start.
// Every pass writes P1 three times (two selections and the latch a read stores), the return
// address and the HRAM byte, each with the value it already held.
const std::vector<uint8_t> padCode = {
    0x31, 0xFE, 0xFF,  // 0x150 LD SP,0xFFFE
    0x21, 0x00, 0x80,  // 0x153 LD HL,0x8000
    0x7D,              // 0x156 LD A,L         tiles 0-127: a pattern
    0x22,              // 0x157 LD (HL+),A
    0x7C,              // 0x158 LD A,H
    0xFE, 0x88,        // 0x159 CP 0x88
    0x20, 0xF9,        // 0x15B JR NZ,0x156
    0x21, 0x00, 0xC0,  // 0x15D LD HL,0xC000   the VBlank handler counts frames there
    0x3E, 0x91,        // 0x160 LD A,0x91      display and background on, tiles at 0x8000
    0xE0, 0x40,        // 0x162 LD (LCDC),A
    0x3E, 0x01,        // 0x164 LD A,1
    0xE0, 0xFF,        // 0x166 LD (IE),A      VBlank only
    0xFB,              // 0x168 EI
    0xCD, 0x80, 0x01,  // 0x169 CALL 0x0180    main loop: 14 instructions, 44 cycle units
    0xF0, 0x80,        // 0x16C LD A,(0xFF80)
    0xE6, 0x09,        // 0x16E AND 0x09       A or Start
    0x28, 0xF7,        // 0x170 JR Z,0x169
    0xF0, 0x43,        // 0x172 LD A,(SCX)     pressed: scroll
    0x3C,              // 0x174 INC A
    0xE0, 0x43,        // 0x175 LD (SCX),A
    0x18, 0xF0,        // 0x177 JR 0x169
};

const std::vector<uint8_t> padRoutine = {
    0x3E, 0x10,        // 0x180 LD A,0x10      select the buttons
    0xE0, 0x00,        // 0x182 LD (P1),A
    0xF0, 0x00,        // 0x184 LD A,(P1)
    0xF0, 0x00,        // 0x186 LD A,(P1)      read again, as games do
    0x2F,              // 0x188 CPL
    0xE6, 0x0F,        // 0x189 AND 0x0F
    0xE0, 0x80,        // 0x18B LD (0xFF80),A  the buttons pressed
    0x3E, 0x30,        // 0x18D LD A,0x30      deselect
    0xE0, 0x00,        // 0x18F LD (P1),A
    0xC9,              // 0x191 RET
};
// clang-format on

// A 32 KiB ROM: NOP; JP 0x0150 at the entry, the code at 0x0150, a VBlank handler that counts.
std::vector<uint8_t> buildRom(const std::vector<uint8_t>& code, const char* title) {
    std::vector<uint8_t> rom = blankRom(title);
    placeBytes(rom, 0x40, {0x34, 0xD9});  // INC (HL); RETI
    placeBytes(rom, 0x100, JUMP_OVER_HEADER);
    placeBytes(rom, 0x150, code);
    return rom;
}

std::vector<uint8_t> buildPadRom() {
    std::vector<uint8_t> rom = buildRom(padCode, "PAD");
    placeBytes(rom, 0x180, padRoutine);
    return rom;
}

void noReload() {}
const PassHost host = bufferFrameHost(noReload);

// The same machine state a load of the ROM gives: a fresh zeroed image holding the 32 KiB, reset.
void startRom(const std::vector<uint8_t>& rom) {
    releaseMachineMemory();
    initMachine();
    resetBufferFrame();
    machine.memory = static_cast<uint8_t*>(allocateZeroed(IMAGE_SIZE));
    std::memcpy(machine.memory, rom.data(), rom.size());
    machine.romSizeKB = 32;
    resetCpu();
    // Past the set-up code (the busy ROM's fill takes under two frames).
    for (int i = 0; i < 10; ++i) {
        runPass(nullptr, host);
    }
}

// Instructions are not counted in the loop (that would slow it down). They are worked out from
// the frame's length in cycle units and the cost of the loop the ROM spins in: 70,314 units per
// normal frame; the busy loop runs 5 instructions per 11 units, HALT 1 instruction per unit.
constexpr double NORMAL_FRAME_UNITS = 70314.0;

void runBench(benchmark::State& state, const std::vector<uint8_t>& rom, double instructionsPerUnit) {
    startRom(rom);
    for (auto _ : state) {
        runPass(nullptr, host);
    }
    benchmark::DoNotOptimize(bufferFrame.presented);
    double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["instr/s"] =
        benchmark::Counter(frames * NORMAL_FRAME_UNITS * instructionsPerUnit, benchmark::Counter::kIsRate);
}

void busyRomPass(benchmark::State& state) {
    runBench(state, buildRom(busyCode, "BUSY"), 5.0 / 11.0);
    // Every layer must really have been drawn, or the figure means nothing.
    if (machine.memory[LCDC] != 0xB3) {
        state.SkipWithError("the busy ROM did not set LCDC");
    }
}

void haltRomPass(benchmark::State& state) {
    runBench(state, buildRom(haltCode, "HALT"), 1.0);
    if (machine.memory[0xC000] == 0) {
        state.SkipWithError("the HALT ROM's VBlank handler never ran");
    }
}

void padRomPass(benchmark::State& state) {
    runBench(state, buildPadRom(), 14.0 / 44.0);
    if (machine.memory[0xC000] == 0) {
        state.SkipWithError("the pad ROM's VBlank handler never ran");
    }
}

BENCHMARK(busyRomPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(haltRomPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(padRomPass)->Unit(benchmark::kMicrosecond);

// Save states and rewind on the busy ROM: encoding a state (the PNG with its packed machine),
// loading one (every check, then the machine and the picture), and a pass that also records its
// rewind step, against busyRomPass; the history's size after the run is reported.
void busyRomSaveState(benchmark::State& state) {
    startRom(buildRom(busyCode, "BUSY"));
    const RomIdentity rom = identifyRomBytes(machine.memory, 0x8000);
    for (auto _ : state) {
        std::vector<uint8_t> bytes = saveState(rom);
        benchmark::DoNotOptimize(bytes.data());
    }
}

void busyRomLoadState(benchmark::State& state) {
    startRom(buildRom(busyCode, "BUSY"));
    const RomIdentity rom = identifyRomBytes(machine.memory, 0x8000);
    const std::vector<uint8_t> bytes = saveState(rom);
    std::string error;
    for (auto _ : state) {
        if (!loadState(bytes.data(), bytes.size(), rom, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

void busyRomPassWithRewind(benchmark::State& state) {
    startRom(buildRom(busyCode, "BUSY"));
    RewindHistory history;
    recordRewind(history);
    for (auto _ : state) {
        runPass(nullptr, host);
        recordRewind(history);
    }
    state.counters["historyKiB/s"] = benchmark::Counter(
        static_cast<double>(history.bytes) / 1024.0 / static_cast<double>(history.records.size()) * 59.7275);
}

// One step back and the picture drawn, from a history of a minute of the busy ROM.
void busyRomRewindStep(benchmark::State& state) {
    startRom(buildRom(busyCode, "BUSY"));
    RewindHistory history;
    recordRewind(history);
    for (auto _ : state) {
        state.PauseTiming();
        if (history.records.empty()) {
            for (int pass = 0; pass < 3600; ++pass) {
                runPass(nullptr, host);
                recordRewind(history);
            }
        }
        state.ResumeTiming();
        stepBackRewind(history);
        drawMachinePicture(host);
    }
}

BENCHMARK(busyRomSaveState)->Unit(benchmark::kMicrosecond);
BENCHMARK(busyRomLoadState)->Unit(benchmark::kMicrosecond);
BENCHMARK(busyRomPassWithRewind)->Unit(benchmark::kMicrosecond);
BENCHMARK(busyRomRewindStep)->Unit(benchmark::kMicrosecond);

bool writeRoms(const std::string& folder) {
    const std::pair<const char*, std::vector<uint8_t>> roms[] = {
        {"busy.gb", buildRom(busyCode, "BUSY")},
        {"halt.gb", buildRom(haltCode, "HALT")},
        {"pad.gb", buildPadRom()},
    };
    for (const auto& r : roms) {
        std::string path = folder + "/" + r.first;
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(r.second.data(), 1, r.second.size(), file) != r.second.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "pelmora_bench: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char prefix[] = "--write-roms=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0) {
            return writeRoms(argv[i] + sizeof prefix - 1) ? 0 : 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseMachineMemory();
    return 0;
}
