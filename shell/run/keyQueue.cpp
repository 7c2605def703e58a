// Input given ahead of the passes: the queue, the held buttons and the "keys" state section.
#include "shell/run/keyQueue.h"

#include <algorithm>

#include "cpu/cpu.h"
#include "machine/machine.h"

// Keeps input waiting for later passes and turns sets of buttons into the two latch bytes and
// back. Key events wait in a queue and leave it one at a time from the front. Holds only store how
// long a button still has to stay down; which buttons are down is read from the latches in
// machine, so a press made elsewhere counts as well. Queue and holds can be written to a byte
// section, and checkKeyQueue has to accept those bytes before restoreKeyQueue reads them, because
// the restore tests no bounds.
KeyQueue keyQueue;

namespace {

// Action numbers serve directly as bit positions in button masks, and checkKeyQueue takes any
// action below GAME_BUTTON_COUNT for a button.
static_assert(ACTION_BUTTON_A == 0 && ACTION_DOWN == GAME_BUTTON_COUNT - 1, "the game keys come first");

// The message in checkKeyQueue spells this number out as text, so both have to change together.
constexpr uint8_t KEYS_SECTION_VERSION = 1;
// One byte of type plus a four-byte symbol. captureKeyQueue writes the fields one by one, while
// the check and the restore step by this size.
constexpr size_t EVENT_BYTES = 5;
constexpr size_t HOLD_BYTES = 5;

// The latch bits a button's key-down clears, and those it sets (Start's bit 4).
uint8_t clearedBits(int action) {
    return LATCH_RELEASED & static_cast<uint8_t>(~keyRowFor(static_cast<KeyAction>(action)).latch);
}
uint8_t setBits(int action) {
    return keyRowFor(static_cast<KeyAction>(action)).latch & static_cast<uint8_t>(~LATCH_RELEASED);
}
bool isDirection(int action) {
    return keyRowFor(static_cast<KeyAction>(action)).group == KEY_GROUP_DIRECTION;
}

// Builds both bytes up from the released state, so a button missing from the set comes up. It
// requests no interrupt and leaves the holds alone.
void writeLatches(unsigned buttons) {
    uint8_t latch[2] = {LATCH_RELEASED, LATCH_RELEASED};  // buttons, directions
    for (int action = 0; action < GAME_BUTTON_COUNT; ++action) {
        if (buttons & (1u << action)) {
            uint8_t& byte = latch[isDirection(action) ? 1 : 0];
            // Cleared bits lie inside LATCH_RELEASED and set bits outside it, so a later button of
            // the group cannot undo an earlier one.
            byte = static_cast<uint8_t>((byte & ~clearedBits(action)) | setBits(action));
        }
    }
    machine.buttonLatch = latch[0];
    machine.directionLatch = latch[1];
}

// Highest byte first: symbol 283 is stored as 0, 0, 1, 27.
void putU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

uint32_t getU32(const uint8_t* at) {
    // Each byte is widened before its shift; a plain uint8_t would become a signed int, and a high
    // byte of 128 or more would reach its sign bit.
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

// The keys a queue may hold: the Game Boy's own and the two budget presets.
bool isQueuedKey(int32_t sym) {
    return isGameKey(sym) || sym == keyRowFor(ACTION_FAST_BUDGETS).sym ||
           sym == keyRowFor(ACTION_NORMAL_BUDGETS).sym;
}

}  // namespace

void clearKeyQueue() {
    keyQueue.events.clear();
    keyQueue.holds.clear();
}

bool takeQueuedEvent(PassEvent& event) {
    if (keyQueue.events.empty()) {
        return false;
    }
    event = keyQueue.events.front();
    keyQueue.events.pop_front();
    return true;
}

unsigned heldButtons() {
    unsigned buttons = 0;
    for (int action = 0; action < GAME_BUTTON_COUNT; ++action) {
        uint8_t latch = isDirection(action) ? machine.directionLatch : machine.buttonLatch;
        // Only the bits a key-down clears are compared, so Start's additional set bit plays no
        // part here.
        if ((latch & clearedBits(action)) == 0) {
            buttons |= 1u << action;
        }
    }
    return buttons;
}

void setHeldButtons(unsigned buttons) {
    buttons &= ALL_GAME_BUTTONS;
    // Has to be worked out before writeLatches changes what heldButtons reads. With A down (1) and
    // A and B wanted (3), 3 & ~1 leaves 2, so B is new.
    const bool newlyPressed = (buttons & ~heldButtons()) != 0;
    writeLatches(buttons);
    // A hold left behind for a released button would go on counting and later cut short a new
    // press of it.
    keyQueue.holds.erase(
        std::remove_if(keyQueue.holds.begin(), keyQueue.holds.end(),
                       [buttons](const ButtonHold& hold) { return !(buttons & (1u << hold.action)); }),
        keyQueue.holds.end());
    if (newlyPressed) {
        requestJoypadInterrupt();
    }
}

void holdButton(KeyAction action, uint32_t passes) {
    // An earlier hold of this button survives the call, since its bit is in the set, and the loop
    // below then finds it and restarts its count.
    setHeldButtons(heldButtons() | 1u << action);
    for (ButtonHold& hold : keyQueue.holds) {
        if (hold.action == action) {
            hold.passesLeft = passes;
            return;
        }
    }
    keyQueue.holds.push_back(ButtonHold{action, passes});
}

void countHoldsDown() {
    if (keyQueue.holds.empty()) {
        return;
    }
    unsigned released = 0;
    for (ButtonHold& hold : keyQueue.holds) {
        // A hold of 2 becomes 1 after the first pass and ends after the second. A count of 0 would
        // wrap around to 4294967295, which is why holds start at 1 or more.
        if (--hold.passesLeft == 0) {
            released |= 1u << hold.action;
        }
    }
    if (released != 0) {
        keyQueue.holds.erase(std::remove_if(keyQueue.holds.begin(), keyQueue.holds.end(),
                                            [](const ButtonHold& hold) { return hold.passesLeft == 0; }),
                             keyQueue.holds.end());
        // Nothing is newly pressed and the finished holds are already erased, so the latches are
        // written without going through setHeldButtons.
        writeLatches(heldButtons() & ~released);
    }
}

bool captureKeyQueue(std::vector<uint8_t>& bytes) {
    if (keyQueue.events.empty() && keyQueue.holds.empty()) {
        return false;
    }
    bytes.push_back(KEYS_SECTION_VERSION);
    putU32(bytes, static_cast<uint32_t>(keyQueue.events.size()));
    for (const PassEvent& event : keyQueue.events) {
        bytes.push_back(static_cast<uint8_t>(event.type));
        putU32(bytes, static_cast<uint32_t>(event.sym));
    }
    // One byte is enough, as there is at most one hold for each of the eight buttons.
    bytes.push_back(static_cast<uint8_t>(keyQueue.holds.size()));
    for (const ButtonHold& hold : keyQueue.holds) {
        bytes.push_back(static_cast<uint8_t>(hold.action));
        putU32(bytes, hold.passesLeft);
    }
    return true;
}

bool checkKeyQueue(const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.size() < 6 || bytes[0] != KEYS_SECTION_VERSION) {
        error = bytes.empty() || bytes[0] == KEYS_SECTION_VERSION
                    ? "damaged: the queued keys are cut short"
                    : "damaged: queued keys of version " + std::to_string(bytes[0]) + ", not 1";
        return false;
    }
    // Kept in 64 bits because a damaged count near 4294967295, times five, would wrap in 32 bits
    // and could pass the size test.
    const uint64_t events = getU32(&bytes[1]);
    const uint64_t holdsAt = 5 + events * EVENT_BYTES;
    // The first test makes sure the hold count can be read before the second uses it. One event
    // and one hold put that count at 10 and need exactly 16 bytes.
    if (bytes.size() < holdsAt + 1 || bytes.size() != holdsAt + 1 + bytes[holdsAt] * HOLD_BYTES) {
        error = "damaged: the queued keys do not fill their section";
        return false;
    }
    for (uint64_t i = 0; i < events; ++i) {
        const uint8_t* at = &bytes[5 + i * EVENT_BYTES];
        const int32_t sym = static_cast<int32_t>(getU32(at + 1));
        if ((at[0] != EVENT_KEYDOWN && at[0] != EVENT_KEYUP) || !isQueuedKey(sym)) {
            error = "damaged: queued key event " + std::to_string(i + 1) + " is no key event of the Game Boy";
            return false;
        }
    }
    unsigned seen = 0;
    for (size_t i = 0; i < bytes[holdsAt]; ++i) {
        const uint8_t* at = &bytes[holdsAt + 1 + i * HOLD_BYTES];
        // The range test comes first so that the shift stays within the mask; a zero count is
        // refused because countHoldsDown would wrap it.
        if (at[0] >= GAME_BUTTON_COUNT || (seen & (1u << at[0])) || getU32(at + 1) == 0) {
            error = "damaged: held button " + std::to_string(i + 1) + " is not a hold of one button";
            return false;
        }
        seen |= 1u << at[0];
    }
    return true;
}

// A null pointer stands for a state without the section and just empties the queue. Restored holds
// bring back only their counts; the latches are not written here.
void restoreKeyQueue(const std::vector<uint8_t>* bytes) {
    clearKeyQueue();
    if (bytes == nullptr) {
        return;
    }
    const uint32_t events = getU32(&(*bytes)[1]);
    for (uint32_t i = 0; i < events; ++i) {
        const uint8_t* at = &(*bytes)[5 + static_cast<size_t>(i) * EVENT_BYTES];
        keyQueue.events.push_back(PassEvent{at[0], static_cast<int32_t>(getU32(at + 1))});
    }
    const size_t holdsAt = 5 + static_cast<size_t>(events) * EVENT_BYTES;
    for (size_t i = 0; i < (*bytes)[holdsAt]; ++i) {
        const uint8_t* at = &(*bytes)[holdsAt + 1 + i * HOLD_BYTES];
        keyQueue.holds.push_back(ButtonHold{static_cast<KeyAction>(at[0]), getU32(at + 1)});
    }
}
