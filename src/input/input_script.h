// Scripted input for headless runs: the event file format and the device that replays it.
#pragma once

#include "input/input_base.h"
#include "input/input_device.h"
#include "input/multi_touch.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct CInputEvent {
    enum KIND {
        CLICK,
        RCLICK,
        MOVE,
        KEY,
        DOWN,
        UP,
        WHEEL,
        TEXT,
        COMPOSE,
        TOUCHDOWN,
        TOUCHMOVE,
        TOUCHUP,
        TAP,
        DIRECTION,
        CLOSE
    };
    int64_t frame = 0;
    KIND kind = MOVE;
    int x = 0; // pointer x, key code, wheel notches or screen direction
    int y = 0; // pointer y
    int id = 0; // finger of a touch
    std::string text;
};

// Parses the event file: one event per line, '#' starts a comment. On failure returns true
// and names the 1-based line and the problem; events are left sorted by frame, stable.
bool parseInputScript(
    std::string_view source, std::vector<CInputEvent>& events, int& errorLine, std::string& errorMessage);

// What a replayed event does, in the order the schedule decides. The headless device applies
// it to its own state; the window turns it into platform events, so both runs see one timing.
class IScriptedInputSink {
public:
    virtual ~IScriptedInputSink() = default;
    // Stage pixels of the event file.
    virtual void movePointer(int stageX, int stageY) = 0;
    virtual void pressKey(int key) = 0;
    virtual void releaseKey(int key) = 0;
    // One notch: +1 away from the user, -1 towards.
    virtual void turnWheel(int notch) = 0;
    virtual void commitText(const std::string& utf8) = 0;
    // The input method's composition so far; "" ends it.
    virtual void composeText(const std::string& utf8) { (void)utf8; }
    enum TOUCH_PHASE { TOUCH_DOWN, TOUCH_MOVE, TOUCH_UP };
    // A finger at stage pixels.
    virtual void touch(TOUCH_PHASE phase, int id, int stageX, int stageY)
    {
        (void)phase;
        (void)id;
        (void)stageX;
        (void)stageY;
    }
    // The screen turned (0 landscape, 1 portrait, 2 and 3 the same upside down).
    virtual void turnScreen(int direction) { (void)direction; }
    // The window's close button.
    virtual void closeWindow() { }
};

// The one schedule of the event file: a click or key press is released on the next frame,
// and several wheel notches go to consecutive frames so that each one counts.
class CInputSchedule {
public:
    explicit CInputSchedule(std::vector<CInputEvent> events = {});

    // Sends what frame k does: the releases due at k first, then its events in file order,
    // then its wheel notches.
    void beginFrame(int64_t frame, IScriptedInputSink& sink);
    bool isEmpty() const { return events.empty(); }

private:
    void apply(const CInputEvent& event, IScriptedInputSink& sink);

    std::vector<CInputEvent> events;
    size_t next = 0;
    std::multimap<int64_t, int> releases;
    std::multimap<int64_t, int> wheelNotches;
    struct CLift {
        int id;
        int x;
        int y;
    };
    std::multimap<int64_t, CLift> lifts;
};

// A device whose keys and pointer follow the event list, frame by frame.
class CScriptedInputDevice : public IInputDevice {
public:
    explicit CScriptedInputDevice(std::vector<CInputEvent> events = {});

    // Applies the events of frame k through the schedule; wheel notches and committed text
    // go straight to the input object, fingers to the touch object at time now.
    void beginFrame(int64_t frame, CInputBase& input, uint32_t now = 0);
    void setTouch(CMultiTouchBase* touchInput) { touch = touchInput; }
    // What a headless run does with a turned screen and the close button, which have no
    // device of their own there.
    void setWindowHandlers(std::function<void(int direction)> turned, std::function<void()> closed)
    {
        onTurn = std::move(turned);
        onClose = std::move(closed);
    }
    // The window the pointer is tested against; mouse buttons read as up outside it, as
    // they do with a real device.
    void setClientSize(int width, int height);

    bool isForeground() override { return true; }
    bool isKeyPressed(int key) override;
    bool hasPad() override { return true; }
    bool getCursorClientPoint(int& x, int& y) override;
    bool isClientPoint(int x, int y) override;

private:
    class CSink;

    CInputSchedule schedule;
    CMultiTouchBase* touch = nullptr;
    std::function<void(int)> onTurn;
    std::function<void()> onClose;
    bool pressed[KEY_CODE_LIMIT] = {};
    int cursorX = 0;
    int cursorY = 0;
    // The stage size a run without a settings file gets.
    int clientWidth = 800;
    int clientHeight = 600;
};

} // namespace velmora
