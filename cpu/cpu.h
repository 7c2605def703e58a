// The instruction loop and the interrupt entry.
#pragma once

#include <cstdint>

// Runs whole instructions until cycles >= budget (tested after each instruction, so at least one
// runs). The caller sets cycles before the call.
void execute(int32_t budget);

// The same instructions, compiled a second time for the host's observers (machine/host.h): each
// data access of an instruction (the bus reads and writes; not fetches, operands or the stack) is
// shown to host.dataRead, host.dataWritten and, for writes to 0xFF10-0xFF3F, host.soundWritten,
// each when set; and the slice ends after the instruction during which host.stopRequested was set
// (after the first instruction when it was set before the call), cycles then counting what ran.
// Unobserved and never asked to stop, the result is exactly that of execute(budget).
void executeObserved(int32_t budget);

// The same instructions for the sound unit alone (machine/host.h, soundListensAlone): each data
// write to 0xFF10-0xFF3F is shown to host.soundWritten as executeObserved shows it, and nothing
// else is. The result is exactly that of execute(budget).
void executeListening(int32_t budget);

// The same instructions, compiled a third time for the host's break addresses alone: the slice
// ends before an instruction at one of host.breakMap's addresses, as executeObserved ends it (which
// stops there too), and the data accesses are not shown. Without a map, exactly execute(budget).
void executeBreaking(int32_t budget);

// The same instructions, compiled a fourth time for a profiler: as executeBreaking, and each
// instruction, once it has run, is shown to host.instructionCounted (machine/host.h); a waiting
// HALT or a loop that stands on itself is one call for all its passes, and a recorded waiting loop
// one for each address of its passes (cpu/waitingLoop.h). The machine ends as execute(budget)
// leaves it.
void executeCounting(int32_t budget);

// The same slice, one instruction at a time, noting in host.watch each watched instruction
// (by its address or as LD B,B) before it runs. The result is exactly that of execute(budget):
// execute is called for one instruction at a time, and for the rest of the slice at a waiting
// HALT that is not watched (it stays there to the end of the slice). Around each instruction it
// calls the host's instruction hooks when set; a hook that sets host.stopRequested ends the slice
// there, before or after the instruction (machine/host.h). While the host observes data accesses,
// the instructions run through executeObserved instead, and an observer that sets
// host.stopRequested ends the slice after the instruction.
void executeWatched(int32_t budget);

// Pushes the return address (PC + 1 when PC is on a HALT), clears IF and ime, jumps to vector.
void serviceInterrupt(int32_t vector);
void serviceVBlank();   // 0x40
void serviceLcdStat();  // 0x48
void serviceTimer();    // 0x50
void serviceJoypad();   // 0x60

// Requests an interrupt: sets `bit` (INT_VBLANK, INT_LCD_STAT, INT_TIMER or INT_JOYPAD) in IF, then
// enters it at once when ime and the same IE bit allow. A request that is not entered here stays in
// IF and is never entered later. INT_SERIAL has no entry and only sets its IF bit.
void requestInterrupt(uint8_t bit);

// Enters the interrupt of `bit` when ime and the same IE bit allow, without setting or testing IF.
void enterInterruptIfAllowed(uint8_t bit);

// requestInterrupt(INT_JOYPAD): a key press.
void requestJoypadInterrupt();

#ifdef PELMORA_COUNT_INSTRUCTIONS
// Instructions run since the program started, each pass of a standing-still loop counted (only in
// the counting build, for tools/hostCost.sh).
extern uint64_t emulatedInstructions;
#endif
