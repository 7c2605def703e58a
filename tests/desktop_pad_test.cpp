// Gamepads, with a virtual pad attached through SDL 2 (tests/virtualPad.h) on SDL's dummy driver:
// buttons, the hat and the left stick write the latches through the keys' path, and a pad pulled
// out and plugged in again is noticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/machine.h"
#include "shell/desktop/gamepad.h"
#include "shell/desktop/play.h"
#include "shell/desktop/window.h"
#include "tests/testMachine.h"
#include "tests/virtualPad.h"

namespace {

constexpr const char* PAD_NAME = "Pelmora test pad";
constexpr int32_t AXIS_FULL = 32767;

class PadTest : public ::testing::Test {
   protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver's window never has the focus; SDL hands pad events only to a focused
        // program unless told otherwise.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        ASSERT_EQ(virtualPadAttach(PAD_NAME, 12, 1, 2), 0) << virtualPadError();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(initVideo(), 1);
        startMachine();
        gamepadState = GamepadState{};
        setDefaultPadKeys();
        startGamepads(0);
        ASSERT_NE(gamepadState.pad, nullptr);
        EXPECT_EQ(gamepadState.name, PAD_NAME);
        drain();
    }
    void TearDown() override {
        virtualPadDetach();
        gamepadState = GamepadState{};
        releaseMachineMemory();
        initMachine();
        SDL_Quit();
        screen = nullptr;
    }
    // Runs the pass on every input event pending (after SDL has had a moment to see the pad's new
    // state); returns how many there were.
    int drain() {
        int events = 0;
        SDL_Event event;
        for (int tries = 0; tries < 5; ++tries) {
            SDL_Delay(2);
            while (pollInputEvent(event) != 0) {
                const PassEvent passEvent = translateEvent(event);
                EXPECT_EQ(runPass(&passEvent, desktopHost()), PASS_CONTINUE);
                ++events;
            }
        }
        return events;
    }
    static PassHost desktopHost() {
        return PassHost{[] {}, lockPicture, unlockPicture, presentPicture, clearPicture, nullptr};
    }
};

// The default buttons: A on 1 and 3, B on 0 and 2, Select on 6, Start on 7; each press writes its
// latch byte, each release 0xCF. A button with no key gives no event at all.
TEST_F(PadTest, ButtonsPressTheGameBoyButtons) {
    struct Case {
        int button;
        uint8_t latch;
    };
    const Case cases[] = {{1, 0xCE}, {3, 0xCE}, {0, 0xCD}, {2, 0xCD}, {6, 0xCB}, {7, 0xD7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        ASSERT_EQ(virtualPadButton(c.button, 1), 0);
        EXPECT_EQ(drain(), 1);
        EXPECT_EQ(machine.buttonLatch, c.latch);
        EXPECT_EQ(machine.directionLatch, 0xCF);
        ASSERT_EQ(virtualPadButton(c.button, 0), 0);
        EXPECT_EQ(drain(), 1);
        EXPECT_EQ(machine.buttonLatch, 0xCF);
    }
    ASSERT_EQ(virtualPadButton(5, 1), 0);
    EXPECT_EQ(drain(), 0);
    EXPECT_EQ(machine.buttonLatch, 0xCF);
}

// The hat: a direction pressed; a diagonal counts as the direction it gained (Up from Right, the
// first of right, left, up, down when both come at once); centred lets the group go.
TEST_F(PadTest, HatMovesTheDirectionPad) {
    struct Step {
        int hat;  // SDL's bits: 1 up, 2 right, 4 down, 8 left
        int events;
        uint8_t latch;
    };
    const Step steps[] = {
        {2, 1, 0xCE},      // right
        {2 | 1, 1, 0xCB},  // right and up: up
        {1, 1, 0xCB},      // up alone: up again
        {0, 1, 0xCF},      // centred
        {4 | 8, 1, 0xCD},  // down and left at once: left
        {4, 1, 0xC7},      // down
        {0, 1, 0xCF},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("hat " + std::to_string(step.hat));
        ASSERT_EQ(virtualPadHat(0, step.hat), 0);
        EXPECT_EQ(drain(), step.events);
        EXPECT_EQ(machine.directionLatch, step.latch);
    }
}

// The left stick presses beyond half its travel and lets go within a quarter; in between it keeps
// what it had, so no event comes.
TEST_F(PadTest, LeftStickMovesTheDirectionPad) {
    struct Step {
        int axis;
        int value;
        int events;
        uint8_t latch;
    };
    const Step steps[] = {
        {0, AXIS_FULL, 1, 0xCE},         // right
        {0, 12000, 0, 0xCE},             // between: still right
        {0, 0, 1, 0xCF},                 // centred
        {0, 12000, 0, 0xCF},             // between: still nothing
        {0, -PAD_STICK_PRESS, 1, 0xCD},  // left
        {0, 0, 1, 0xCF},
        {1, -AXIS_FULL, 1, 0xCB},  // up
        {1, AXIS_FULL, 1, 0xC7},   // straight on to down
        {1, PAD_STICK_RELEASE, 1, 0xCF},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("axis " + std::to_string(step.axis) + " at " + std::to_string(step.value));
        ASSERT_EQ(virtualPadAxis(step.axis, step.value), 0);
        EXPECT_EQ(drain(), step.events);
        EXPECT_EQ(machine.directionLatch, step.latch);
    }
}

// A pad pulled out while a button is held lets the button go; the next look at the pad list
// notices it gone, and one plugged in later is found and plays.
TEST_F(PadTest, APadPulledOutAndPluggedInIsNoticed) {
    ASSERT_EQ(virtualPadButton(1, 1), 0);
    drain();
    EXPECT_EQ(machine.buttonLatch, 0xCE);
    EXPECT_EQ(lookForGamepad(gamepadState.nextLook), "");  // in use: not looked at
    ASSERT_EQ(virtualPadDetach(), 0);
    drain();
    EXPECT_EQ(machine.buttonLatch, 0xCF);
    EXPECT_EQ(lookForGamepad(gamepadState.nextLook - 1), "");  // not yet time
    EXPECT_EQ(lookForGamepad(gamepadState.nextLook), std::string("gamepad disconnected: ") + PAD_NAME);
    EXPECT_EQ(gamepadState.pad, nullptr);
    EXPECT_EQ(lookForGamepad(gamepadState.nextLook), "");

    ASSERT_EQ(virtualPadAttach(PAD_NAME, 12, 1, 2), 0) << virtualPadError();
    EXPECT_EQ(lookForGamepad(gamepadState.nextLook), std::string("gamepad connected: ") + PAD_NAME);
    ASSERT_NE(gamepadState.pad, nullptr);
    drain();
    ASSERT_EQ(virtualPadButton(0, 1), 0);
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(machine.buttonLatch, 0xCD);
}

}  // namespace
