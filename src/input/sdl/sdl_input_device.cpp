// CSdlInputDevice: event-driven key table, cursor, focus and polled game-controller keys.
#include "input/sdl/sdl_input_device.h"

#include "base/log.h"
#include "input/multi_touch.h"
#include "input/sdl/sdl_key_map.h"

#include <SDL.h>

namespace velmora {
namespace {

// Compared with scaleAxis output on the -1000..1000 scale, so a stick direction reads as pressed
// only past 499, about half its travel; exactly 499 still reads as up.
constexpr int kAxisThreshold = 499;

// Pad axis directions: first the SDL axis, then the negative and positive key codes.
struct AxisKeys {
    SDL_GameControllerAxis axis;
    int negative;
    int positive;
};
// Trigger rows use -1 as their negative code because a trigger reports only values from 0 upward;
// isAxisPressed is asked only about codes 288..303, so -1 never matches a request.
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
// Codes kHatFirst..kHatFirst+3 index kHatButtons directly, so 305 reads DPAD_UP.
constexpr int kHatFirst = 304;

} // namespace

CSdlInputDevice::CSdlInputDevice() = default;

CSdlInputDevice::~CSdlInputDevice()
{
    if (controller)
        SDL_GameControllerClose(controller);
}

// Stops at the first joystick that opens as a game controller, because the loop condition checks
// controller again after each onDeviceAdded.
void CSdlInputDevice::openController()
{
    for (int i = 0; i < SDL_NumJoysticks() && !controller; ++i)
        onDeviceAdded(i);
}

void CSdlInputDevice::onDeviceAdded(int joystickIndex)
{
    // Only one controller is held; one attached while another is open is skipped until
    // onDeviceRemoved searches the list again.
    if (controller || !SDL_IsGameController(joystickIndex))
        return;
    controller = SDL_GameControllerOpen(joystickIndex);
    if (controller)
        logMessage(LOG_NOTE, "input: game controller %s", SDL_GameControllerName(controller));
}

void CSdlInputDevice::onDeviceRemoved(int32_t id)
{
    // The removal event carries a joystick instance id, not an index, so it is compared with the
    // open controller's instance id; other pads leaving change nothing.
    if (!controller || SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) != id)
        return;
    SDL_GameControllerClose(controller);
    controller = nullptr;
    // Falls back to any other attached controller, so unplugging one of two pads keeps the other
    // working.
    openController();
}

void CSdlInputDevice::setKey(int key, bool isDown)
{
    // 0 is what the key maps return for an unmapped scancode or mouse button, so those events
    // change nothing here.
    if (key <= 0 || key >= KEY_TABLE_SIZE)
        return;
    auto k = static_cast<size_t>(key);
    down[k] = isDown;
    // latched is only set here; endSample clears it, so a press released before the next sample is
    // still reported once.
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
    // The same for fingers: a lift we never see would hold the left button for ever.
    if (!isForeground)
        liftFingers();
    foreground = isForeground;
}

void CSdlInputDevice::setTouch(CMultiTouchBase* touchInput, std::function<uint32_t()> clock)
{
    // The device never deletes touch; whoever passes it must keep it alive while events may
    // arrive.
    touch = touchInput;
    touchClock = std::move(clock);
}

void CSdlInputDevice::liftFingers()
{
    // Clearing the id map first makes later motion or lift events of those SDL fingers find no
    // number, so handleFinger drops them instead of feeding gestures that already ended.
    fingers.clear();
    if (touch)
        touch->releaseAll(touchClock ? touchClock() : 0);
}

int CSdlInputDevice::fingerNumber(int64_t fingerId, bool down)
{
    // A known finger keeps its number for every event until its lift erases it.
    auto found = fingers.find(fingerId);
    if (found != fingers.end())
        return found->second;
    // A motion or lift of a finger never seen down, for example after liftFingers, gets -1 and is
    // ignored.
    if (!down)
        return -1;
    int number = 0;
    auto inUse = [this](int candidate) {
        for (const auto& entry : fingers)
            if (entry.second == candidate)
                return true;
        return false;
    };
    // Scans upward from 0: with 0 and 2 in use a new finger gets 1, so numbers freed by lifted
    // fingers are reused first.
    while (inUse(number))
        ++number;
    fingers[fingerId] = number;
    return number;
}

void CSdlInputDevice::handleFinger(const SDL_Event& event)
{
    // Touchpads move the pointer through SDL's mouse events; only a screen is touched.
    SDL_TouchDeviceType type = SDL_GetTouchDeviceType(event.tfinger.touchId);
    // Also returns when no touch handler is set, before any finger number is assigned.
    if (!touch || type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE)
        return;
    int id = fingerNumber(event.tfinger.fingerId, event.type == SDL_FINGERDOWN);
    if (id < 0)
        return;
    // SDL gives the finger as a fraction of the window; the gestures take client pixels,
    // and the input maps those to the stage itself.
    CMultiTouchBase::Point point { static_cast<int>(event.tfinger.x * static_cast<float>(clientWidth) + 0.5f),
        static_cast<int>(event.tfinger.y * static_cast<float>(clientHeight) + 0.5f) };
    // The point above rounds to nearest by adding 0.5 before truncation: x 0.5 in an 801-pixel
    // client gives 400.5 + 0.5, so 401. The frame clock is preferred so gesture timing matches
    // update(now); SDL's timestamp is used only without one.
    uint32_t now = touchClock ? touchClock() : event.tfinger.timestamp;
    if (event.type == SDL_FINGERDOWN) {
        touch->touchDown(id, point, now);
    } else if (event.type == SDL_FINGERMOTION) {
        touch->touchMove(id, point, now);
    } else {
        // Erased before touchUp so the next finger down can take this number.
        fingers.erase(event.tfinger.fingerId);
        touch->touchUp(id, point, now);
    }
}

void CSdlInputDevice::pushEditKey(CInputBase& input, int key)
{
    CInputBase::CEditEvent edit;
    edit.key = key;
    // Edit events carry the last known cursor, which is -1,-1 before any mouse event.
    edit.point = { cursorX, cursorY };
    input.pushEditEvent(std::move(edit));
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
    case SDL_KEYUP: {
        // Scancodes keep a key's position whatever the layout; unmapped ones give 0, which setKey
        // ignores.
        int key = virtualKeyFromScancode(event.key.keysym.scancode);
        setKey(key, event.type == SDL_KEYDOWN);
        if (event.type == SDL_KEYDOWN) {
            pushEditKey(input, key);
            bool control = (event.key.keysym.mod & KMOD_CTRL) != 0;
            // Ctrl+V pastes the clipboard as committed text; SDL_GetClipboardText returns a copy
            // that must be released with SDL_free once used.
            if (control && event.key.keysym.scancode == SDL_SCANCODE_V && SDL_HasClipboardText()) {
                char* pasted = SDL_GetClipboardText();
                if (pasted) {
                    input.pushCommittedText(pasted);
                    SDL_free(pasted);
                }
            }
        }
        return EVENT_KEY;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        cursorX = event.button.x;
        cursorY = event.button.y;
        cursorKnown = true;
        // The position is stored first so the edit event pushed next carries where the click
        // happened.
        setKey(virtualKeyFromMouseButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        if (event.type == SDL_MOUSEBUTTONDOWN)
            pushEditKey(input, virtualKeyFromMouseButton(event.button.button));
        return EVENT_BUTTON;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        handleFinger(event);
        // A finger down or up counts as a button for the window, a finger motion as motion.
        return event.type == SDL_FINGERMOTION ? EVENT_MOTION : EVENT_BUTTON;
    case SDL_TEXTEDITING: {
        CInputBase::CEditEvent edit;
        edit.kind = CInputBase::CEditEvent::COMPOSITION;
        edit.text = event.edit.text;
        input.pushEditEvent(std::move(edit));
        return EVENT_KEY;
    }
    case SDL_TEXTEDITING_EXT: {
        // A composition too long for the plain event; its text is ours to free.
        CInputBase::CEditEvent edit;
        edit.kind = CInputBase::CEditEvent::COMPOSITION;
        // The text is copied into the edit event before SDL_free releases it; a null text becomes
        // an empty composition.
        edit.text = event.editExt.text ? event.editExt.text : "";
        SDL_free(event.editExt.text);
        input.pushEditEvent(std::move(edit));
        return EVENT_KEY;
    }
    case SDL_APP_WILLENTERBACKGROUND:
        // Suspended: nothing held survives it.
        releaseAll();
        liftFingers();
        return EVENT_OTHER;
    case SDL_MOUSEMOTION:
        cursorX = event.motion.x;
        cursorY = event.motion.y;
        cursorKnown = true;
        return EVENT_MOTION;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports y inverted, so the sign is turned back; one notch up sends +120
        // and one notch down -120.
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
        // Controller buttons are polled in isPadKeyPressed, not recorded; the event only reports
        // activity.
        return EVENT_BUTTON;
    case SDL_WINDOWEVENT:
        // Minimizing or hiding lifts fingers but keeps keys; only focus changes release keys.
        // Leaving the window makes getCursorClientPoint fail until the next mouse motion or
        // button.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            setForeground(true);
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            setForeground(false);
        else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED
            || event.window.event == SDL_WINDOWEVENT_HIDDEN)
            liftFingers();
        else if (event.window.event == SDL_WINDOWEVENT_LEAVE)
            cursorKnown = false;
        return EVENT_OTHER;
    default:
        return EVENT_OTHER;
    }
}

void CSdlInputDevice::endSample()
{
    // Only latched is cleared; down keeps keys that are still held.
    latched.fill(false);
}

bool CSdlInputDevice::isKeyPressed(int key)
{
    // Pad codes are read live from the controller and are checked before the table range.
    if (key >= KEY_PAD_FIRST && key <= KEY_PAD_LAST)
        return isPadKeyPressed(key);
    if (key < 0 || key >= KEY_TABLE_SIZE)
        return false;
    auto k = static_cast<size_t>(key);
    switch (key) {
    case KEY_SHIFT:
        // Generic modifiers are answered from the sided codes the scancode table gives, by asking
        // for either side.
        return isKeyPressed(KEY_LSHIFT) || isKeyPressed(KEY_RSHIFT);
    case KEY_CONTROL:
        return isKeyPressed(KEY_LCONTROL) || isKeyPressed(KEY_RCONTROL);
    case KEY_ALT:
        return isKeyPressed(KEY_LALT) || isKeyPressed(KEY_RALT);
    default:
        // True while held, or once for a press already released since the last endSample.
        return down[k] || latched[k];
    }
}

int CSdlInputDevice::scaleAxis(int sdlValue)
{
    // Integer division truncates toward zero: 16384 gives 500, just over the threshold, while
    // 16350 gives 498.
    int scaled = sdlValue * 1000 / 32767;
    return scaled < -1000 ? -1000 : scaled;
}

bool CSdlInputDevice::isAxisPressed(int key)
{
    for (const AxisKeys& a : kAxisKeys) {
        if (key != a.negative && key != a.positive)
            continue;
        int value = scaleAxis(SDL_GameControllerGetAxis(controller, a.axis));
        // For a trigger row only the positive code can match, so asking for it compares the
        // trigger against the threshold.
        return key == a.negative ? value < -kAxisThreshold : value > kAxisThreshold;
    }
    return false;
}

bool CSdlInputDevice::isPadKeyPressed(int key)
{
    // Pad state comes straight from SDL rather than from events, so focus is checked here; a
    // background window sees no pad keys.
    if (!controller || !foreground)
        return false;
    if (key >= kHatFirst && key < kHatFirst + 4)
        return SDL_GameControllerGetButton(controller, kHatButtons[key - kHatFirst]) != 0;
    // Codes in 288..303 without an axis row read as released.
    if (key >= 288 && key <= 303)
        return isAxisPressed(key);
    // Reverse lookup through padKeyFromControllerButton; d-pad buttons map to -1 and are never
    // found, so they answer only through the hat codes.
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        if (padKeyFromControllerButton(b) == key)
            return SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(b)) != 0;
    return false;
}

bool CSdlInputDevice::getCursorClientPoint(int& x, int& y)
{
    // Unknown until the first mouse motion or button event, and again after the cursor leaves the
    // window.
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
