// Scancode table: the US layout of the classic virtual-key codes saves and scripts use.
#include "input/sdl/sdl_key_map.h"

#include "input/key_codes.h"

#include <SDL.h>
#include <array>
#include <utility>

namespace velmora {
namespace {

// Applied after the ranged rows in buildTable, so these win where both set a scancode. Return and
// keypad Enter share 0x0D; the reverse lookup returns Return, the lower scancode.
constexpr std::pair<SDL_Scancode, int> kNamedKeys[] = {
    { SDL_SCANCODE_BACKSPACE, 0x08 },
    { SDL_SCANCODE_TAB, 0x09 },
    { SDL_SCANCODE_CLEAR, 0x0C },
    { SDL_SCANCODE_RETURN, 0x0D },
    { SDL_SCANCODE_KP_ENTER, 0x0D },
    { SDL_SCANCODE_PAUSE, 0x13 },
    { SDL_SCANCODE_CAPSLOCK, 0x14 },
    { SDL_SCANCODE_ESCAPE, 0x1B },
    { SDL_SCANCODE_SPACE, 0x20 },
    { SDL_SCANCODE_PAGEUP, 0x21 },
    { SDL_SCANCODE_PAGEDOWN, 0x22 },
    { SDL_SCANCODE_END, 0x23 },
    { SDL_SCANCODE_HOME, 0x24 },
    { SDL_SCANCODE_LEFT, 0x25 },
    { SDL_SCANCODE_UP, 0x26 },
    { SDL_SCANCODE_RIGHT, 0x27 },
    { SDL_SCANCODE_DOWN, 0x28 },
    { SDL_SCANCODE_PRINTSCREEN, 0x2C },
    { SDL_SCANCODE_INSERT, 0x2D },
    { SDL_SCANCODE_DELETE, 0x2E },
    { SDL_SCANCODE_LGUI, 0x5B },
    { SDL_SCANCODE_RGUI, 0x5C },
    { SDL_SCANCODE_APPLICATION, 0x5D },
    { SDL_SCANCODE_KP_MULTIPLY, 0x6A },
    { SDL_SCANCODE_KP_PLUS, 0x6B },
    { SDL_SCANCODE_KP_MINUS, 0x6D },
    { SDL_SCANCODE_KP_PERIOD, 0x6E },
    { SDL_SCANCODE_KP_DIVIDE, 0x6F },
    { SDL_SCANCODE_NUMLOCKCLEAR, 0x90 },
    { SDL_SCANCODE_SCROLLLOCK, 0x91 },
    { SDL_SCANCODE_LSHIFT, KEY_LSHIFT },
    { SDL_SCANCODE_RSHIFT, KEY_RSHIFT },
    { SDL_SCANCODE_LCTRL, KEY_LCONTROL },
    { SDL_SCANCODE_RCTRL, KEY_RCONTROL },
    { SDL_SCANCODE_LALT, KEY_LALT },
    { SDL_SCANCODE_RALT, KEY_RALT },
    { SDL_SCANCODE_SEMICOLON, 0xBA },
    { SDL_SCANCODE_EQUALS, 0xBB },
    { SDL_SCANCODE_COMMA, 0xBC },
    { SDL_SCANCODE_MINUS, 0xBD },
    { SDL_SCANCODE_PERIOD, 0xBE },
    { SDL_SCANCODE_SLASH, 0xBF },
    { SDL_SCANCODE_GRAVE, 0xC0 },
    { SDL_SCANCODE_LEFTBRACKET, 0xDB },
    { SDL_SCANCODE_BACKSLASH, 0xDC },
    { SDL_SCANCODE_RIGHTBRACKET, 0xDD },
    { SDL_SCANCODE_APOSTROPHE, 0xDE },
    { SDL_SCANCODE_NONUSBACKSLASH, 0xE2 },
};

std::array<int, SDL_NUM_SCANCODES> buildTable()
{
    // Zero-filled, so each scancode not set below maps to 0, meaning no virtual key.
    std::array<int, SDL_NUM_SCANCODES> table {};
    for (int i = 0; i < 26; ++i)
        table[SDL_SCANCODE_A + i] = 'A' + i;
    // SDL orders the digit row 1..9, 0.
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_1 + i] = '1' + i;
    table[SDL_SCANCODE_0] = '0';
    // SDL also orders the keypad 1..9 then 0: keypad 1 becomes 0x61 and keypad 0 becomes 0x60.
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_KP_1 + i] = 0x61 + i;
    table[SDL_SCANCODE_KP_0] = 0x60;
    // F1..F12 become 0x70..0x7B, and F13..F24, which SDL numbers in a separate run, continue at
    // 0x7C.
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F1 + i] = 0x70 + i;
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F13 + i] = 0x7C + i;
    for (const auto& [scancode, key] : kNamedKeys)
        table[scancode] = key;
    return table;
}

const std::array<int, SDL_NUM_SCANCODES>& table()
{
    // Built once on first use; C++ initialises a function-local static once even when it is first
    // reached from several threads.
    static const std::array<int, SDL_NUM_SCANCODES> keys = buildTable();
    return keys;
}

} // namespace

int virtualKeyFromScancode(int scancode)
{
    // Out-of-range scancodes give 0, like unmapped ones.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return table()[static_cast<size_t>(scancode)];
}

int scancodeFromVirtualKey(int key)
{
    // Generic modifiers are sent as their left-side scancode.
    switch (key) {
    case KEY_SHIFT:
        return SDL_SCANCODE_LSHIFT;
    case KEY_CONTROL:
        return SDL_SCANCODE_LCTRL;
    case KEY_ALT:
        return SDL_SCANCODE_LALT;
    default:
        break;
    }
    if (key <= 0 || key >= KEY_TABLE_SIZE)
        return SDL_SCANCODE_UNKNOWN;
    // Linear search over all scancodes; the first match wins, so a code shared by two scancodes
    // returns the lower one.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (table()[static_cast<size_t>(s)] == key)
            return s;
    return SDL_SCANCODE_UNKNOWN;
}

int virtualKeyFromMouseButton(int sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 4;
    case SDL_BUTTON_X1:
        return 5;
    case SDL_BUTTON_X2:
        return 6;
    default:
        return 0;
    }
}

int padKeyFromControllerButton(int sdlButton)
{
    // The order pads of this kind number their buttons: A, B, X, Y, shoulders, back, start,
    // stick clicks; what SDL adds after that follows.
    switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A:
        return KEY_PAD_FIRST + 0;
    case SDL_CONTROLLER_BUTTON_B:
        return KEY_PAD_FIRST + 1;
    case SDL_CONTROLLER_BUTTON_X:
        return KEY_PAD_FIRST + 2;
    case SDL_CONTROLLER_BUTTON_Y:
        return KEY_PAD_FIRST + 3;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return KEY_PAD_FIRST + 4;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return KEY_PAD_FIRST + 5;
    case SDL_CONTROLLER_BUTTON_BACK:
        return KEY_PAD_FIRST + 6;
    case SDL_CONTROLLER_BUTTON_START:
        return KEY_PAD_FIRST + 7;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return KEY_PAD_FIRST + 8;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return KEY_PAD_FIRST + 9;
    case SDL_CONTROLLER_BUTTON_GUIDE:
        return KEY_PAD_FIRST + 10;
    case SDL_CONTROLLER_BUTTON_MISC1:
        return KEY_PAD_FIRST + 11;
    case SDL_CONTROLLER_BUTTON_PADDLE1:
        return KEY_PAD_FIRST + 12;
    case SDL_CONTROLLER_BUTTON_PADDLE2:
        return KEY_PAD_FIRST + 13;
    case SDL_CONTROLLER_BUTTON_PADDLE3:
        return KEY_PAD_FIRST + 14;
    case SDL_CONTROLLER_BUTTON_PADDLE4:
        return KEY_PAD_FIRST + 15;
    case SDL_CONTROLLER_BUTTON_TOUCHPAD:
        return KEY_PAD_FIRST + 16;
    // Unlisted buttons, the d-pad included, give -1; the d-pad is read through the hat codes
    // instead.
    default:
        return -1;
    }
}

} // namespace velmora
