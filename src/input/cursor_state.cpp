// CCursorState: script hiding and the auto-hide timer of the system cursor.
#include "input/cursor_state.h"

namespace velmora {

void CCursorState::show(bool on)
{
    if (shown == on)
        return;
    shown = on;
    cursor.showCursor(on);
}

void CCursorState::setHiddenByScript(bool hidden)
{
    hiddenByScript = hidden;
    show(!hidden);
}

void CCursorState::setAutoHide(uint32_t milliseconds, uint32_t now)
{
    autoHide = milliseconds;
    if (milliseconds == 0) {
        moveRecorded = false;
        show(true);
        return;
    }
    lastMoved = now;
    moveRecorded = true;
}

void CCursorState::onMouseMove(uint32_t now)
{
    if (autoHide == 0 || hiddenByScript)
        return;
    show(true);
    lastMoved = now;
    moveRecorded = true;
}

void CCursorState::onFrame(uint32_t now)
{
    // Wrap-safe: the distance is taken on the unsigned clock.
    if (autoHide == 0 || !moveRecorded || now - lastMoved < autoHide)
        return;
    show(false);
    moveRecorded = false;
}

} // namespace velmora
