// Scripted input for headless runs: the event file format and the device that replays it.
#pragma once

#include "input/input_base.h"
#include "input/input_device.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct CInputEvent {
    enum KIND { CLICK, RCLICK, MOVE, KEY, DOWN, UP, WHEEL, TEXT };
    int64_t frame = 0;
    KIND kind = MOVE;
    int x = 0; // pointer x, key code, or wheel notches
    int y = 0; // pointer y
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
};

// A device whose keys and pointer follow the event list, frame by frame.
class CScriptedInputDevice : public IInputDevice {
public:
    explicit CScriptedInputDevice(std::vector<CInputEvent> events = {});

    // Applies the events of frame k through the schedule; wheel notches and committed text
    // go straight to the input object.
    void beginFrame(int64_t frame, CInputBase& input);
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
    bool pressed[KEY_CODE_LIMIT] = {};
    int cursorX = 0;
    int cursorY = 0;
    // The stage size a run without a settings file gets.
    int clientWidth = 800;
    int clientHeight = 600;
};

} // namespace velmora
