// Scripted input for headless runs: the event file format and the device that replays it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_base.h"
#include "input/input_device.h"

namespace velmora {

struct CInputEvent {
    enum KIND { CLICK, RCLICK, MOVE, KEY, DOWN, UP, WHEEL, TEXT };
    int64_t frame = 0;
    KIND kind = MOVE;
    int x = 0;      // pointer x, key code, or wheel notches
    int y = 0;      // pointer y
    std::string text;
};

// Parses the event file: one event per line, '#' starts a comment. On failure returns true
// and names the 1-based line and the problem; events are left sorted by frame, stable.
bool parseInputScript(std::string_view source, std::vector<CInputEvent>& events, int& errorLine,
                      std::string& errorMessage);

// A device whose keys and pointer follow the event list, frame by frame.
class CScriptedInputDevice : public IInputDevice {
public:
    explicit CScriptedInputDevice(std::vector<CInputEvent> events = {});

    // Applies the events of frame k (in order), the releases due at k first; wheel notches
    // and committed text go straight to the input object.
    void beginFrame(int64_t frame, CInputBase& input);

    bool isForeground() override { return true; }
    bool isKeyPressed(int key) override;
    bool hasPad() override { return true; }
    bool getCursorClientPoint(int& x, int& y) override;
    bool isClientPoint(int, int) override { return true; }

private:
    void apply(const CInputEvent& event, CInputBase& input);
    void pointerTo(int x, int y, CInputBase& input);

    std::vector<CInputEvent> events;
    size_t next = 0;
    std::multimap<int64_t, int> releases;
    std::multimap<int64_t, int> wheelNotches;
    bool pressed[KEY_CODE_LIMIT] = {};
    int cursorX = 0;
    int cursorY = 0;
};

}  // namespace velmora
