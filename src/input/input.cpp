// CInput: per-frame sampling of the keyboard, mouse buttons and pad from a device.
#include "input/input.h"

namespace velmora {

CInput::CInput(IInputDevice& device)
    : device(device)
{
}

// Pending synthesized states go first so tookPending is set before sampleKeyboard skips those
// keys; clearing mouseFresh makes the next pointer query read the device again, once per frame.
void CInput::update(uint32_t now)
{
    applyPending();
    sampleKeyboard(now);
    samplePad(now);
    mouseFresh = false;
}

void CInput::sampleKeyboard(uint32_t now)
{
    for (int key = 0; key < KEY_TABLE_SIZE; ++key) {
        auto k = static_cast<size_t>(key);
        // Wheel keys come from messages; synthesized keys follow their queue, not the device.
        if (key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN || heldByMessage[k] || tookPending[k])
            continue;
        // nextState turns the device's pressed flag into the next state and restarts pressTime on
        // a new press.
        state[k] = nextState(state[k], device.isKeyPressed(key), pressTime[k], now, repeatDelay);
    }
}

void CInput::samplePad(uint32_t now)
{
    // Without a pad the pad states stay as they were.
    if (!device.hasPad())
        return;
    for (int i = 0; i < PAD_KEYS; ++i) {
        auto k = static_cast<size_t>(i);
        padState[k] = nextState(
            padState[k], device.isKeyPressed(KEY_PAD_FIRST + i), padPressTime[k], now, repeatDelay);
    }
}

void CInput::reset()
{
    CInputBase::reset();
    padState.fill(KEY_UP);
    padPressTime.fill(0);
}

bool CInput::isReadable(int key)
{
    // Codes outside the table, and every key while the application lacks the foreground, read as
    // up.
    if (key < 0 || key >= KEY_CODE_LIMIT || !device.isForeground())
        return false;
    if (key == KEY_LBUTTON || key == KEY_RBUTTON)
        return isMouseInWindow();
    return true;
}

int CInput::readState(int key)
{
    if (!isReadable(key))
        return KEY_UP;
    // Pad codes index their own array from KEY_PAD_FIRST.
    if (key >= KEY_PAD_FIRST)
        return padState[static_cast<size_t>(key - KEY_PAD_FIRST)];
    return state[static_cast<size_t>(key)];
}

bool CInput::isPush(int key)
{
    int s = readState(key);
    // A true answer consumes a wheel notch, so each notch answers once.
    return s == KEY_PRESSED || s == KEY_REPEAT ? (consumeWheel(key), true) : false;
}

bool CInput::isDown(int key)
{
    int s = readState(key);
    return s >= KEY_PRESSED && s <= KEY_REPEAT ? (consumeWheel(key), true) : false;
}

bool CInput::isDownEdge(int key)
{
    return readState(key) == KEY_PRESSED ? (consumeWheel(key), true) : false;
}

bool CInput::isUpEdge(int key)
{
    return readState(key) == KEY_RELEASED;
}

bool CInput::isDecide(int key)
{
    // Synthesized presses decide on release (a touch tap), sampled keys on the press.
    return hasPending(key) ? isUpEdge(key) : isDownEdge(key);
}

void CInput::setMousePoint(IntPoint client)
{
    pointerByTouch = true;
    // The device cursor's place at the time of the touch is kept, or (-1, -1) when unknown, so
    // refreshMousePoint can tell when the real mouse moves.
    if (!device.getCursorClientPoint(deviceCursorAtTouch.x, deviceCursorAtTouch.y))
        deviceCursorAtTouch = { -1, -1 };
    if (client.x == -1 && client.y == -1) {
        // Several fingers point nowhere.
        mouseClientPoint = client;
        mousePoint = { -1.0f, -1.0f };
    } else {
        CInputBase::setMousePoint(client);
    }
    mouseFresh = true;
}

void CInput::refreshMousePoint()
{
    if (mouseFresh)
        return;
    mouseFresh = true;
    int x = -1;
    int y = -1;
    // While the touch leads, an unknown or unmoved device cursor keeps the touch point.
    if (pointerByTouch) {
        bool known = device.getCursorClientPoint(x, y);
        if (!known || (x == deviceCursorAtTouch.x && y == deviceCursorAtTouch.y))
            return;
        // The mouse moved since the finger set the point: it leads again.
        pointerByTouch = false;
    }
    if (device.isForeground() && device.getCursorClientPoint(x, y)) {
        CInputBase::setMousePoint({ x, y });
        return;
    }
    // Outside the foreground or with no cursor reading, the point is (-1, -1).
    mouseClientPoint = { -1, -1 };
    mousePoint = { -1.0f, -1.0f };
}

bool CInput::isMouseInWindow()
{
    // Refreshes the point first, so the answer reflects this frame's cursor.
    IntPoint p = getMouseClientPoint();
    return device.isClientPoint(p.x, p.y);
}

CInputBase::FloatPoint CInput::getMousePoint()
{
    refreshMousePoint();
    return mousePoint;
}

CInputBase::IntPoint CInput::getMouseClientPoint()
{
    refreshMousePoint();
    return mouseClientPoint;
}

} // namespace velmora
