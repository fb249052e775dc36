// CGameApplication: the frame loop: handle one waiting window event, or pace, update, draw.
#pragma once

#include "app/fps.h"

namespace velmora {

class CGameApplication {
public:
    explicit CGameApplication(CFps fps = CFps());
    virtual ~CGameApplication() = default;
    CGameApplication(const CGameApplication&) = delete;
    CGameApplication& operator=(const CGameApplication&) = delete;

    // Runs until quit is posted; returns the posted exit status.
    int run();
    // One pass of the loop: true while the loop should go on.
    bool runOnce();
    virtual void updateFrame() = 0;
    virtual void drawFrame() = 0;

    void postQuit(int exitStatus);
    bool isQuitPosted() const { return quitPosted; }
    CFps& getFps() { return fps; }

protected:
    // Handles one waiting window event; false when none waits. No modal loops exist on this
    // platform (moving or resizing does not hold the thread), so frames never stop and no
    // second loop thread is needed.
    virtual bool handleOneEvent() = 0;

    CFps fps;

private:
    bool quitPosted = false;
    int exitStatus = 0;
};

} // namespace velmora
