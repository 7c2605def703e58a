// The sound unit hung on the machine: the host's sound hook (machine/host.h) hears every data write
// to 0xFF10-0xFF3F, placed at its time in the frame from the frame scheduler's position, and each
// frame run to its end gives its samples. Nothing here changes the machine.
#pragma once

#include <cstdint>

// Turns the sound unit on at rate and sets the hook: from the next frame on, the frame scheduler
// runs its slices through the observed instruction loop.
void listenToSound(int32_t rate);
// Takes the hook away and turns the unit off: the plain loop runs again.
void stopListeningToSound();
// After runFrame: a frame that ran to its end finishes its sound (a frame stopped inside gives its
// samples once it ends). Nothing when the unit is off.
void soundFrameEnded();
// The clock (0-70,224) of the frame at which a data access now happening lands.
uint32_t soundClockNow();
