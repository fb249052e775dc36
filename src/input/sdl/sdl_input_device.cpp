// CSdlInputDevice: event-driven key table, cursor, focus and polled game-controller keys.
#include "input/sdl/sdl_input_device.h"

#include "base/log.h"
#include "input/sdl/sdl_key_map.h"

#include <SDL.h>

namespace velmora {
namespace {

constexpr int kAxisThreshold = 499;

// Pad axis directions: first the SDL axis, then the negative and positive key codes.
struct AxisKeys {
    SDL_GameControllerAxis axis;
    int negative;
    int positive;
};
constexpr AxisKeys kAxisKeys[] = {
    { SDL_CONTROLLER_AXIS_LEFTX, 288, 290 },
    { SDL_CONTROLLER_AXIS_LEFTY, 289, 291 },
    { SDL_CONTROLLER_AXIS_RIGHTX, 294, 296 },
    { SDL_CONTROLLER_AXIS_RIGHTY, 295, 297 },
    // Both triggers share the Z axis on pads of this kind: left pushes it up, right down.
    { SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -1, 292 },
    { SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1, 293 },
};

// Hat 1 in the order left, up, right, down.
constexpr SDL_GameControllerButton kHatButtons[] = {
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
};
constexpr int kHatFirst = 304;

} // namespace

CSdlInputDevice::CSdlInputDevice() = default;

CSdlInputDevice::~CSdlInputDevice()
{
    if (controller)
        SDL_GameControllerClose(controller);
}

void CSdlInputDevice::openController()
{
    for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i)
        onDeviceAdded(i);
}

void CSdlInputDevice::onDeviceAdded(int joystickIndex)
{
    if (controller || !SDL_IsGameController(joystickIndex))
        return;
    controller = SDL_GameControllerOpen(joystickIndex);
    if (controller)
        logMessage(LOG_NOTE, "input: game controller %s", SDL_GameControllerName(controller));
}

void CSdlInputDevice::onDeviceRemoved(int32_t id)
{
    if (!controller || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) != id)
        return;
    SDL_GameControllerClose(controller);
    controller = nullptr;
    openController();
}

void CSdlInputDevice::setKey(int key, bool isDown)
{
    if (key <= 0 || key >= KEY_TABLE_SIZE)
        return;
    auto k = static_cast<size_t>(key);
    down[k] = isDown;
    if (isDown)
        latched[k] = true;
}

void CSdlInputDevice::releaseAll()
{
    down.fill(false);
    latched.fill(false);
}

void CSdlInputDevice::setForeground(bool isForeground)
{
    // Keys released while another window has the focus never reach us: forget them.
    if (foreground != isForeground)
        releaseAll();
    foreground = isForeground;
}

void CSdlInputDevice::setClientSize(int width, int height)
{
    clientWidth = width;
    clientHeight = height;
}

CSdlInputDevice::EVENT_KIND CSdlInputDevice::handleEvent(const SDL_Event& event, CInputBase& input)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        setKey(virtualKeyFromScancode(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
        return EVENT_KEY;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        cursorX = event.button.x;
        cursorY = event.button.y;
        cursorKnown = true;
        setKey(virtualKeyFromMouseButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        return EVENT_BUTTON;
    case SDL_MOUSEMOTION:
        cursorX = event.motion.x;
        cursorY = event.motion.y;
        cursorKnown = true;
        return EVENT_MOTION;
    case SDL_MOUSEWHEEL: {
        int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        // Several notches in one event are one large delta, which is ignored like any delta
        // other than exactly one notch.
        input.onWheel(notches * 120);
        return EVENT_WHEEL;
    }
    case SDL_TEXTINPUT:
        input.pushCommittedText(event.text.text);
        return EVENT_KEY;
    case SDL_CONTROLLERDEVICEADDED:
        onDeviceAdded(event.cdevice.which);
        return EVENT_OTHER;
    case SDL_CONTROLLERDEVICEREMOVED:
        onDeviceRemoved(event.cdevice.which);
        return EVENT_OTHER;
    case SDL_CONTROLLERBUTTONDOWN:
        return EVENT_BUTTON;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            setForeground(true);
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            setForeground(false);
        else if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            cursorKnown = false;
        return EVENT_OTHER;
    default:
        return EVENT_OTHER;
    }
}

void CSdlInputDevice::endSample()
{
    latched.fill(false);
}

bool CSdlInputDevice::isKeyPressed(int key)
{
    if (key >= KEY_PAD_FIRST && key <= KEY_PAD_LAST)
        return isPadKeyPressed(key);
    if (key < 0 || key >= KEY_TABLE_SIZE)
        return false;
    auto k = static_cast<size_t>(key);
    switch (key) {
    case KEY_SHIFT:
        return isKeyPressed(KEY_LSHIFT) || isKeyPressed(KEY_RSHIFT);
    case KEY_CONTROL:
        return isKeyPressed(KEY_LCONTROL) || isKeyPressed(KEY_RCONTROL);
    case KEY_ALT:
        return isKeyPressed(KEY_LALT) || isKeyPressed(KEY_RALT);
    default:
        return down[k] || latched[k];
    }
}

int CSdlInputDevice::scaleAxis(int sdlValue)
{
    int scaled = sdlValue * 1000 / 32767;
    return scaled < -1000 ? -1000 : scaled;
}

bool CSdlInputDevice::isAxisPressed(int key)
{
    for (const AxisKeys& a : kAxisKeys) {
        if (key != a.negative && key != a.positive)
            continue;
        int value = scaleAxis(SDL_GameControllerGetAxis(controller, a.axis));
        return key == a.negative ? value < -kAxisThreshold : value > kAxisThreshold;
    }
    return false;
}

bool CSdlInputDevice::isPadKeyPressed(int key)
{
    if (!controller || !foreground)
        return false;
    if (key >= kHatFirst && key < kHatFirst + 4)
        return SDL_GameControllerGetButton(controller, kHatButtons[key - kHatFirst]) != 0;
    if (key >= 288 && key <= 303)
        return isAxisPressed(key);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (padKeyFromControllerButton(b) == key)
            return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0;
    return false;
}

bool CSdlInputDevice::getCursorClientPoint(int& x, int& y)
{
    if (!cursorKnown)
        return false;
    x = cursorX;
    y = cursorY;
    return true;
}

bool CSdlInputDevice::isClientPoint(int x, int y)
{
    // Edges included, like the client rectangle test of the key predicates.
    return x >= 0 && y >= 0 && x <= clientWidth && y <= clientHeight;
}

} // namespace velmora
