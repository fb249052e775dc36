// SDL device sampling: the scancode table, sided modifiers, clicks within one frame, wheel
// notches, focus, pad axis scaling; and the cursor's script and auto-hide rules.
#include "input/cursor_state.h"
#include "input/input.h"
#include "input/sdl/sdl_input_device.h"
#include "input/sdl/sdl_key_map.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

// Letters and digits map to their ASCII codes. Both Enter keys map to 13, F1 to F12 start at 0x70,
// keypad digits at 0x60, and sided modifiers use 0xA0 to 0xA5. SDL_SCANCODE_UNKNOWN, -1 and
// SDL_NUM_SCANCODES all give 0.
TEST(SdlKeyMapTest, ScancodesGiveTheClassicVirtualKeys)
{
    struct Case {
        int scancode;
        int key;
    };
    const Case cases[] = {
        { SDL_SCANCODE_A, 65 },
        { SDL_SCANCODE_Z, 90 },
        { SDL_SCANCODE_1, 49 },
        { SDL_SCANCODE_9, 57 },
        { SDL_SCANCODE_0, 48 },
        { SDL_SCANCODE_RETURN, 13 },
        { SDL_SCANCODE_KP_ENTER, 13 },
        { SDL_SCANCODE_ESCAPE, 27 },
        { SDL_SCANCODE_SPACE, 32 },
        { SDL_SCANCODE_LEFT, 37 },
        { SDL_SCANCODE_UP, 38 },
        { SDL_SCANCODE_RIGHT, 39 },
        { SDL_SCANCODE_DOWN, 40 },
        { SDL_SCANCODE_F1, 0x70 },
        { SDL_SCANCODE_F5, 0x74 },
        { SDL_SCANCODE_F12, 0x7B },
        { SDL_SCANCODE_KP_0, 0x60 },
        { SDL_SCANCODE_KP_9, 0x69 },
        { SDL_SCANCODE_LSHIFT, 0xA0 },
        { SDL_SCANCODE_RCTRL, 0xA3 },
        { SDL_SCANCODE_RALT, 0xA5 },
        { SDL_SCANCODE_UNKNOWN, 0 },
        { -1, 0 },
        { SDL_NUM_SCANCODES, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtualKeyFromScancode(c.scancode), c.key) << c.scancode;
    // Replaying scripted keys needs the way back.
    for (int key : { 13, 27, 32, 38, 65, 0x74 })
        EXPECT_EQ(virtualKeyFromScancode(scancodeFromVirtualKey(key)), key) << key;
    // The generic shift maps back to the left-side scancode. Unmapped 400 gives 0.
    EXPECT_EQ(scancodeFromVirtualKey(16), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(scancodeFromVirtualKey(400), 0);
}

// Middle maps to 4, not 3. The loop at the end checks that every mapped controller button lands in
// 256 to 287 and that no two buttons share a code.
TEST(SdlKeyMapTest, MouseAndControllerButtonsGetTheirCodes)
{
    EXPECT_EQ(virtualKeyFromMouseButton(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(virtualKeyFromMouseButton(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(virtualKeyFromMouseButton(SDL_BUTTON_MIDDLE), 4);
    EXPECT_EQ(virtualKeyFromMouseButton(SDL_BUTTON_X1), 5);
    EXPECT_EQ(virtualKeyFromMouseButton(SDL_BUTTON_X2), 6);
    EXPECT_EQ(virtualKeyFromMouseButton(9), 0);
    EXPECT_EQ(padKeyFromControllerButton(SDL_CONTROLLER_BUTTON_A), 256);
    EXPECT_EQ(padKeyFromControllerButton(SDL_CONTROLLER_BUTTON_START), 263);
    // The d-pad is the hat, not buttons.
    EXPECT_EQ(padKeyFromControllerButton(SDL_CONTROLLER_BUTTON_DPAD_UP), -1);
    std::vector<int> seen;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
        int key = padKeyFromControllerButton(b);
        if (key < 0)
            continue;
        EXPECT_GE(key, 256);
        EXPECT_LE(key, 287);
        for (int other : seen)
            EXPECT_NE(other, key);
        seen.push_back(key);
    }
}

class SdlDeviceTest : public testing::Test {
protected:
    // A 640 x 480 client size gives the area-edge tests their bounds.
    SdlDeviceTest()
        : input(device)
    {
        device.setClientSize(640, 480);
    }

    // Starts from a zeroed event and fills only the union member for its type. Code is the
    // scancode, button, wheel y or window event id; the default x and y of 10 lie inside the
    // client area.
    void send(Uint32 type, int code = 0, int x = 10, int y = 10)
    {
        SDL_Event e {};
        e.type = type;
        if (type == SDL_KEYDOWN || type == SDL_KEYUP)
            e.key.keysym.scancode = static_cast<SDL_Scancode>(code);
        if (type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP) {
            e.button.button = static_cast<Uint8>(code);
            e.button.x = x;
            e.button.y = y;
        }
        if (type == SDL_MOUSEWHEEL)
            e.wheel.y = code;
        if (type == SDL_WINDOWEVENT)
            e.window.event = static_cast<Uint8>(code);
        device.handleEvent(e, input);
    }
    // Tests send events before calling frame, so each frame samples the events sent since the
    // previous one. endSample then follows the update.
    void frame()
    {
        now += 16;
        input.update(now);
        device.endSample();
    }

    CSdlInputDevice device;
    CInput input;
    uint32_t now = 1000;
};

// Either side presses the generic code (16, 17 or 18) together with its sided code. The third
// frame lets the up edge pass before the next case.
TEST_F(SdlDeviceTest, EitherSideOfAModifierPressesTheGenericKey)
{
    struct Case {
        SDL_Scancode scancode;
        int generic;
        int sided;
    };
    for (const Case& c : { Case { SDL_SCANCODE_LSHIFT, 16, 0xA0 }, Case { SDL_SCANCODE_RSHIFT, 16, 0xA1 },
             Case { SDL_SCANCODE_LCTRL, 17, 0xA2 }, Case { SDL_SCANCODE_RCTRL, 17, 0xA3 },
             Case { SDL_SCANCODE_LALT, 18, 0xA4 }, Case { SDL_SCANCODE_RALT, 18, 0xA5 } }) {
        send(SDL_KEYDOWN, c.scancode);
        frame();
        EXPECT_TRUE(input.isDownEdge(c.generic)) << c.scancode;
        EXPECT_TRUE(input.isDownEdge(c.sided)) << c.scancode;
        send(SDL_KEYUP, c.scancode);
        frame();
        EXPECT_TRUE(input.isUpEdge(c.generic)) << c.scancode;
        frame();
    }
}

// A press and release within one frame still read as a press that frame, with decide true at x
// 100. The up edge follows on the next frame, and the button reads up after that.
TEST_F(SdlDeviceTest, ClickWithinOneFrameIsSeenPressedThenReleased)
{
    send(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 50);
    send(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 50);
    frame();
    EXPECT_TRUE(input.isDecide(1));
    EXPECT_EQ(input.getMouseClientPoint().x, 100);
    frame();
    EXPECT_TRUE(input.isUpEdge(1));
    frame();
    EXPECT_FALSE(input.isDown(1));
}

// Only +1 (key 136) and -1 (key 137) count. Larger moves such as 2 or -3 press neither. Each notch
// is consumed by its first read.
TEST_F(SdlDeviceTest, WheelCountsSingleNotchesOnly)
{
    struct Case {
        int y;
        bool up;
        bool down;
    };
    for (const Case& c : { Case { 1, true, false }, Case { -1, false, true }, Case { 2, false, false },
             Case { -3, false, false } }) {
        send(SDL_MOUSEWHEEL, c.y);
        EXPECT_EQ(input.isDown(136), c.up) << c.y;
        EXPECT_EQ(input.isDown(137), c.down) << c.y;
        // Each notch is seen once.
        EXPECT_FALSE(input.isDown(136));
        EXPECT_FALSE(input.isDown(137));
    }
}

// The key-up event never arrives, yet once focus returns, two frames later the key still reads up.
TEST_F(SdlDeviceTest, LosingTheFocusReadsEverythingUpAndForgetsHeldKeys)
{
    send(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    frame();
    EXPECT_TRUE(input.isDown(32));
    send(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
    frame();
    EXPECT_FALSE(input.isDown(32));
    EXPECT_EQ(input.getMousePoint().x, -1.0f);
    // The release happened elsewhere; back in focus the key is up, not stuck down.
    send(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    frame();
    frame();
    EXPECT_FALSE(input.isDown(32));
}

// x 700 lies past the 640 width and is ignored. 640 x 480 itself counts as inside.
TEST_F(SdlDeviceTest, MouseButtonsOutsideTheClientAreaReadUp)
{
    send(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 700, 10);
    frame();
    EXPECT_FALSE(input.isDown(1));
    send(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 640, 480); // edges count as inside
    frame();
    EXPECT_TRUE(input.isDown(1));
}

// 16350 expects 498, not 499, so the scaling truncates; 16384 gives 500, and -32768 still gives
// -1000.
TEST(SdlPadTest, AxisScalesToTheThousandRange)
{
    struct Case {
        int sdl;
        int scaled;
    };
    for (const Case& c : { Case { 0, 0 }, Case { 32767, 1000 }, Case { -32768, -1000 }, Case { 16384, 500 },
             Case { 16350, 498 } })
        EXPECT_EQ(CSdlInputDevice::scaleAxis(c.sdl), c.scaled) << c.sdl;
}

// Records every show call in order, so tests can assert that a call happens only when visibility
// changes.
struct FakeCursor : ICursor {
    std::vector<bool> shows;
    void showCursor(bool show) override { shows.push_back(show); }
    void warpCursor(int, int) override { }
};

// The delay counts from the given start. Hidden at 3000, exactly 2000 ms after 1000, but not at
// 2999. The move at 3100 shows the cursor and restarts the count, so it hides at 5100. A delay of
// 0 turns hiding off and shows the cursor. One call per change gives false, true, false, true.
TEST(CursorStateTest, AutoHideHidesAfterStillnessAndMovementShowsAgain)
{
    FakeCursor cursor;
    CCursorState state(cursor);
    state.setAutoHide(2000, 1000);
    state.onFrame(2999);
    EXPECT_TRUE(state.isShown());
    state.onFrame(3000);
    EXPECT_FALSE(state.isShown());
    state.onMouseMove(3100);
    EXPECT_TRUE(state.isShown());
    state.onFrame(5100);
    EXPECT_FALSE(state.isShown());
    state.setAutoHide(0, 5200);
    EXPECT_TRUE(state.isShown());
    state.onFrame(9000);
    EXPECT_TRUE(state.isShown());
    EXPECT_EQ(cursor.shows, (std::vector<bool> { false, true, false, true }));
}

// Script hiding wins over a mouse move. Clearing it shows the cursor at once, with no frame
// needed.
TEST(CursorStateTest, ScriptHidingWinsOverMovement)
{
    FakeCursor cursor;
    CCursorState state(cursor);
    state.setAutoHide(500, 0);
    state.setHiddenByScript(true);
    state.onMouseMove(100);
    EXPECT_FALSE(state.isShown());
    state.setHiddenByScript(false);
    EXPECT_TRUE(state.isShown());
}

} // namespace
} // namespace velmora
