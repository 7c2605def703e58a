// Input given ahead of the passes: key events waiting to be taken one a pass, and buttons held
// for a number of passes. A host that queues nothing finds both empty and nothing changes. A state
// keeps them as its "keys" section, so that a loaded state has exactly the input that was pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/run/keys.h"
#include "shell/run/pass.h"

// The Game Boy's own keys are the key table's first actions, ACTION_BUTTON_A to ACTION_DOWN; a set of
// them is a bit mask, bit N for action N.
constexpr int GAME_BUTTON_COUNT = 8;
constexpr unsigned ALL_GAME_BUTTONS = (1u << GAME_BUTTON_COUNT) - 1;

// A button pressed by holdButton and released once passesLeft more passes have run.
struct ButtonHold {
    KeyAction action;
    uint32_t passesLeft;  // 1 or more
};

struct KeyQueue {
    std::deque<PassEvent> events;   // key-down and key-up events, taken one a pass, oldest first
    std::vector<ButtonHold> holds;  // at most one per button
};

extern KeyQueue keyQueue;

// Empties the queue and ends every hold; the latches are left as they are.
void clearKeyQueue();

// Takes the oldest waiting event into event; false when none waits.
bool takeQueuedEvent(PassEvent& event);

// The buttons held now, read from the two latches: a button is held when every bit its key-down
// clears is clear.
unsigned heldButtons();

// Writes both latches so that exactly the buttons of the set are held, several of a group at once
// (each button's bits cleared, Start's bit 4 set), and requests the joypad interrupt once when a
// button not held before is among them, as a key-down does. One button alone gives the latch
// byte its key-down writes. Holds of buttons left out of the set end.
void setHeldButtons(unsigned buttons);

// Presses the button as setHeldButtons does, keeping the others, and releases it once `passes`
// (1 or more) passes have run; a second hold of the same button replaces the first.
void holdButton(KeyAction action, uint32_t passes);

// Called after each pass: every hold counts one pass down, and a button whose hold is over is
// released (the other buttons stay as they are).
void countHoldsDown();

// The "keys" section of a state (shell/stateSections.h). Its bytes: a version byte (1), the number
// of events (4 bytes, big-endian) and each event as its type (1 byte: 2 key-down, 3 key-up) and key
// symbol (4 bytes, big-endian), then the number of holds (1 byte) and each hold as its action
// (1 byte) and the passes left (4 bytes, big-endian). Nothing queued writes no section.
bool captureKeyQueue(std::vector<uint8_t>& bytes);
bool checkKeyQueue(const std::vector<uint8_t>& bytes, std::string& error);
void restoreKeyQueue(const std::vector<uint8_t>* bytes);
