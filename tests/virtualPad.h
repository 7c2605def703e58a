/* A virtual gamepad for the tests, attached through SDL 2 (which sdl12-compat runs on) in the same
   process: SDL 1.2 then lists it like a real pad and reports what it "presses" as joystick
   events. SDL 1.2 and SDL 2 headers cannot meet in one source file, so this interface uses
   neither; virtualPad.c reaches SDL 2 through dlopen. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Attaches a pad named name with the given numbers of buttons, hats and axes, and opens it on the
   SDL 2 side so its state can be set. Returns 0, or -1 with the reason in virtualPadError(). */
int virtualPadAttach(const char* name, int buttons, int hats, int axes);
/* Detaches it, as when a pad is pulled out. */
int virtualPadDetach(void);
int virtualPadButton(int button, int down);
/* value: SDL's hat bits (1 up, 2 right, 4 down, 8 left; 0 centred). */
int virtualPadHat(int hat, int value);
int virtualPadAxis(int axis, int value);
const char* virtualPadError(void);

#ifdef __cplusplus
}
#endif
