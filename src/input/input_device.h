// IInputDevice: what the sampling input reads from a platform (SDL window, or a scripted run).
#pragma once

namespace velmora {

class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    // Whether one of our windows has the focus; without it every key reads as up.
    virtual bool isForeground() = 0;
    // Physical state of a key code 0..255 or a pad key 256..319 (buttons already swapped).
    virtual bool isKeyPressed(int key) = 0;
    virtual bool hasPad() = 0;
    // Cursor in window client pixels; false when it cannot be read.
    virtual bool getCursorClientPoint(int& x, int& y) = 0;
    virtual bool isClientPoint(int x, int y) = 0;
};

} // namespace velmora
