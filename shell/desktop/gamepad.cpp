// Gamepads: the first pad's buttons, hat and left stick as key events.
#include "shell/desktop/gamepad.h"

#include <cstdlib>
#include <cstring>

GamepadState gamepadState = {};

namespace {

// Directions in the order they are chosen when a hat reports two at once (a diagonal).
constexpr uint8_t HAT_BITS[PAD_DIRECTIONS] = {SDL_HAT_RIGHT, SDL_HAT_LEFT, SDL_HAT_UP, SDL_HAT_DOWN};

// The pad's index: always the first in SDL's list.
constexpr int PAD_INDEX = 0;

void openFirstPad() {
    gamepadState.pad = nullptr;
    gamepadState.name.clear();
    gamepadState.hat = 0;
    gamepadState.stick[0] = 0;
    gamepadState.stick[1] = 0;
    gamepadState.buttonsHeld = 0;
    if (SDL_NumJoysticks() <= PAD_INDEX) {
        return;
    }
    gamepadState.pad = SDL_JoystickOpen(PAD_INDEX);
    if (gamepadState.pad != nullptr) {
        const char* name = SDL_JoystickName(PAD_INDEX);
        gamepadState.name = name != nullptr && *name != '\0' ? name : "unnamed pad";
        SDL_JoystickEventState(SDL_ENABLE);
    }
}

// A key event of sym, down or up.
void makeKeyEvent(SDL_Event& keyEvent, bool down, int32_t sym) {
    std::memset(&keyEvent, 0, sizeof keyEvent);
    keyEvent.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    keyEvent.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    keyEvent.key.keysym.sym = static_cast<SDLKey>(sym);
    keyEvent.key.keysym.mod = KMOD_NONE;
}

// The first direction of HAT_BITS order among bits, or -1.
int firstDirection(uint8_t bits) {
    for (int direction = 0; direction < PAD_DIRECTIONS; ++direction) {
        if (bits & HAT_BITS[direction]) {
            return direction;
        }
    }
    return -1;
}

// A hat that moves presses the direction it moved to (a diagonal counts as the direction it
// gained, or kept); centred, it lets the direction go. A latch holds one direction, as with keys.
bool hatEvent(uint8_t value, SDL_Event& keyEvent) {
    const uint8_t before = gamepadState.hat;
    gamepadState.hat = value;
    if (value == before) {
        return false;
    }
    if (value == SDL_HAT_CENTERED) {
        makeKeyEvent(keyEvent, false, gamepadState.directionKey[firstDirection(before)]);
        return true;
    }
    const uint8_t gained = static_cast<uint8_t>(value & ~before);
    const int direction = firstDirection(gained != 0 ? gained : value);
    if (direction < 0) {
        return false;
    }
    makeKeyEvent(keyEvent, true, gamepadState.directionKey[direction]);
    return true;
}

// The left stick's axis 0 (left, right) and 1 (up, down), each with its own state.
bool axisEvent(int axis, int32_t value, SDL_Event& keyEvent) {
    if (axis > 1) {
        return false;
    }
    int8_t& state = gamepadState.stick[axis];
    int8_t now = state;
    if (value >= PAD_STICK_PRESS) {
        now = 1;
    } else if (value <= -PAD_STICK_PRESS) {
        now = -1;
    } else if (std::abs(value) <= PAD_STICK_RELEASE) {
        now = 0;
    }
    if (now == state) {
        return false;
    }
    const int8_t before = state;
    state = now;
    const PadDirection positive = axis == 0 ? PAD_RIGHT : PAD_DOWN;
    const PadDirection negative = axis == 0 ? PAD_LEFT : PAD_UP;
    if (now == 0) {
        makeKeyEvent(keyEvent, false, gamepadState.directionKey[before > 0 ? positive : negative]);
    } else {
        makeKeyEvent(keyEvent, true, gamepadState.directionKey[now > 0 ? positive : negative]);
    }
    return true;
}

}  // namespace

void setPadKeys(const int32_t buttonAction[PAD_BUTTONS]) {
    for (int32_t button = 0; button < PAD_BUTTONS; ++button) {
        const int32_t action = buttonAction[button];
        gamepadState.buttonKey[button] = action >= 0 ? mainKeyOf(static_cast<KeyAction>(action)) : 0;
    }
    gamepadState.directionKey[PAD_RIGHT] = mainKeyOf(ACTION_RIGHT);
    gamepadState.directionKey[PAD_LEFT] = mainKeyOf(ACTION_LEFT);
    gamepadState.directionKey[PAD_UP] = mainKeyOf(ACTION_UP);
    gamepadState.directionKey[PAD_DOWN] = mainKeyOf(ACTION_DOWN);
}

void setDefaultPadKeys() {
    int32_t buttonAction[PAD_BUTTONS];
    for (int32_t& action : buttonAction) {
        action = -1;
    }
    for (const PadButtonDefault& entry : PAD_DEFAULT_BUTTONS) {
        buttonAction[entry.button] = entry.action;
    }
    setPadKeys(buttonAction);
}

void startGamepads(int64_t now) {
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    openFirstPad();
    gamepadState.nextLook = now + PAD_LOOK_NS;
}

std::string lookForGamepad(int64_t now) {
    if (now < gamepadState.nextLook) {
        return "";
    }
    gamepadState.nextLook = now + PAD_LOOK_NS;
    const bool held = gamepadState.buttonsHeld > 0 || gamepadState.hat != SDL_HAT_CENTERED ||
                      gamepadState.stick[0] != 0 || gamepadState.stick[1] != 0;
    if (held) {
        return "";  // a pad in use is there; a pad pulled out lets everything go first
    }
    // SDL 1.2 lists the pads it found when its joystick subsystem started: start it again.
    const bool had = gamepadState.pad != nullptr;
    const std::string before = gamepadState.name;
    if (had) {
        SDL_JoystickClose(gamepadState.pad);
        gamepadState.pad = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    openFirstPad();
    if (gamepadState.pad != nullptr && (!had || gamepadState.name != before)) {
        return "gamepad connected: " + gamepadState.name;
    }
    if (had && gamepadState.pad == nullptr) {
        return "gamepad disconnected: " + before;
    }
    return "";
}

bool isPadEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_JOYAXISMOTION:
        case SDL_JOYBALLMOTION:
        case SDL_JOYHATMOTION:
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: return true;
        default: return false;
    }
}

bool translatePadEvent(const SDL_Event& event, SDL_Event& keyEvent) {
    if (gamepadState.pad == nullptr) {
        return false;
    }
    switch (event.type) {
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: {
            if (event.jbutton.which != PAD_INDEX) {
                return false;
            }
            const bool down = event.type == SDL_JOYBUTTONDOWN;
            gamepadState.buttonsHeld += down ? 1 : (gamepadState.buttonsHeld > 0 ? -1 : 0);
            const int32_t key =
                event.jbutton.button < PAD_BUTTONS ? gamepadState.buttonKey[event.jbutton.button] : 0;
            if (key == 0) {
                return false;
            }
            makeKeyEvent(keyEvent, down, key);
            return true;
        }
        case SDL_JOYHATMOTION:
            return event.jhat.which == PAD_INDEX && event.jhat.hat == 0 &&
                   hatEvent(event.jhat.value, keyEvent);
        case SDL_JOYAXISMOTION:
            return event.jaxis.which == PAD_INDEX && axisEvent(event.jaxis.axis, event.jaxis.value, keyEvent);
        default: return false;
    }
}
