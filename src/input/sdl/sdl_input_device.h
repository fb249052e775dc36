// CSdlInputDevice: keyboard, mouse and game controller state gathered from SDL's events.
#pragma once

#include "input/input_base.h"
#include "input/input_device.h"
#include "input/key_codes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>

union SDL_Event;
struct _SDL_GameController;

namespace velmora {

class CMultiTouchBase;

class CSdlInputDevice : public IInputDevice {
public:
    // What one event meant to the window: screen-saver runs end on any of these.
    enum EVENT_KIND { EVENT_OTHER, EVENT_KEY, EVENT_BUTTON, EVENT_WHEEL, EVENT_MOTION };

    CSdlInputDevice();
    ~CSdlInputDevice() override;
    CSdlInputDevice(const CSdlInputDevice&) = delete;
    CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

    // Takes the first attached game controller (SDL's controller subsystem must be up).
    void openController();
    // Records one event; wheel notches go straight to the input as +-120 per notch.
    EVENT_KIND handleEvent(const SDL_Event& event, CInputBase& input);
    // After the input sampled this frame: a press that was released within the frame has
    // now been seen once, so it may read as up.
    void endSample();
    void setClientSize(int width, int height);
    void setForeground(bool foreground);
    // Fingers of direct touch devices go to touch in client pixels, timed by clock (the
    // frame clock of the interpreter).
    void setTouch(CMultiTouchBase* touch, std::function<uint32_t()> clock);

    bool isForeground() override { return foreground; }
    bool isKeyPressed(int key) override;
    bool hasPad() override { return controller != nullptr; }
    bool getCursorClientPoint(int& x, int& y) override;
    bool isClientPoint(int x, int y) override;

    // -32768..32767 to the -1000..1000 range the 499 threshold is meant for.
    static int scaleAxis(int sdlValue);

private:
    void setKey(int key, bool down);
    void releaseAll();
    bool isPadKeyPressed(int key);
    bool isAxisPressed(int key);
    void onDeviceAdded(int joystickIndex);
    void onDeviceRemoved(int32_t instanceId);
    void handleFinger(const SDL_Event& event);
    // Small finger numbers for SDL's large ones: the lowest number not in use.
    int fingerNumber(int64_t fingerId, bool down);
    void liftFingers();
    void pushEditKey(CInputBase& input, int key);

    std::array<bool, KEY_TABLE_SIZE> down {};
    // A press stays visible until the next sample even when released in the same frame.
    std::array<bool, KEY_TABLE_SIZE> latched {};
    CMultiTouchBase* touch = nullptr;
    std::function<uint32_t()> touchClock;
    std::map<int64_t, int> fingers;
    _SDL_GameController* controller = nullptr;
    bool foreground = true;
    bool cursorKnown = false;
    int cursorX = -1;
    int cursorY = -1;
    int clientWidth = 0;
    int clientHeight = 0;
};

} // namespace velmora
