// Key codes shared by the input objects, the key configuration and saved key tables.
#pragma once

namespace velmora {

// Codes 0..255 follow the classic virtual-key table; saves and scripts store these numbers,
// so they must never be renumbered.
enum KEY_CODE : int {
    KEY_LBUTTON = 1,
    KEY_RBUTTON = 2,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_SHIFT = 16,
    KEY_CONTROL = 17,
    KEY_ALT = 18,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    KEY_A = 65,
    KEY_F5 = 0x74,
    KEY_WHEEL_UP = 136,
    KEY_WHEEL_DOWN = 137,
    KEY_TOUCH_FIRST = 139,
    KEY_PAD_FIRST = 256,
    KEY_PAD_LAST = 319,
    KEY_TABLE_SIZE = 256,
    KEY_CODE_LIMIT = 320,
};

} // namespace velmora
