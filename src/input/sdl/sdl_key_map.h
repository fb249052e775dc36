// The SDL scancode to virtual-key table, and the mouse and game-controller key numbers.
#pragma once

namespace velmora {

// Sided modifiers keep their own codes; the generic Shift, Ctrl and Alt codes are derived
// from either side by the device.
enum SIDED_KEY_CODE : int {
    KEY_LSHIFT = 0xA0,
    KEY_RSHIFT = 0xA1,
    KEY_LCONTROL = 0xA2,
    KEY_RCONTROL = 0xA3,
    KEY_LALT = 0xA4,
    KEY_RALT = 0xA5,
};

// 0 when the scancode has no virtual key.
int virtualKeyFromScancode(int sdlScancode);
// The scancode that sends a virtual key (the left one for generic modifiers), or
// 0 (SDL_SCANCODE_UNKNOWN); used to replay scripted keys through the event queue.
int scancodeFromVirtualKey(int key);
// 1 left, 2 right, 4 middle, 5 and 6 the side buttons; 0 for anything else.
int virtualKeyFromMouseButton(int sdlButton);
// Game-controller buttons as pad buttons 1..: 256 + index, or -1 for the d-pad, which is
// read as hat 1 (codes 304..307), and for unknown buttons.
int padKeyFromControllerButton(int sdlButton);

} // namespace velmora
