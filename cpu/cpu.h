// The instruction loop and the interrupt entry.
#pragma once

#include <cstdint>

// Runs whole instructions until cycles >= budget (tested after each instruction, so at least one
// runs). The caller sets cycles before the call.
void execute(int32_t budget);

// Pushes the return address (PC + 1 when PC is on a HALT), clears IF and ime, jumps to vector.
void serviceInterrupt(int32_t vector);
void serviceVBlank();   // 0x40
void serviceLcdStat();  // 0x48
void serviceTimer();    // 0x50
void serviceJoypad();   // 0x60

// Sets IF bit 4 and enters the joypad interrupt at once when ime and IE bit 4 allow.
void requestJoypadInterrupt();

#ifdef PELMORA_COUNT_INSTRUCTIONS
// Instructions run since the program started, each pass of a standing-still loop counted (only in
// the counting build, for tools/hostCost.sh).
extern uint64_t emulatedInstructions;
#endif
