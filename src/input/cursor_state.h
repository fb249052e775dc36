// CCursorState: when the cursor shows: hidden by script, or auto-hidden after stillness.
#pragma once

#include <cstdint>

namespace velmora {

// What a platform does with the system cursor.
class ICursor {
public:
    virtual ~ICursor() = default;
    virtual void showCursor(bool show) = 0;
    virtual void warpCursor(int clientX, int clientY) = 0;
};

class CCursorState {
public:
    explicit CCursorState(ICursor& cursor)
        : cursor(cursor)
    {
    }

    // `mouse` hide=...: the script's own hiding wins over auto-hide.
    void setHiddenByScript(bool hidden);
    // `mouse` autohide=ms: 0 turns auto-hide off and shows the cursor; otherwise the
    // stillness timer restarts now.
    void setAutoHide(uint32_t milliseconds, uint32_t now);
    void onMouseMove(uint32_t now);
    void onFrame(uint32_t now);
    bool isShown() const { return shown; }
    uint32_t getAutoHide() const { return autoHide; }
    ICursor& getCursor() { return cursor; }

private:
    void show(bool on);

    ICursor& cursor;
    bool shown = true;
    bool hiddenByScript = false;
    uint32_t autoHide = 0;
    uint32_t lastMoved = 0;
    bool moveRecorded = false;
};

} // namespace velmora
