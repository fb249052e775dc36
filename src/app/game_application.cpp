// CGameApplication: events first, then one paced frame; a late frame updates without drawing.
#include "app/game_application.h"

#include <utility>

namespace velmora {

CGameApplication::CGameApplication(CFps fps)
    : fps(std::move(fps))
{
}

void CGameApplication::postQuit(int status)
{
    if (quitPosted)
        return;
    quitPosted = true;
    exitStatus = status;
}

bool CGameApplication::runOnce()
{
    if (quitPosted)
        return false;
    if (handleOneEvent())
        return !quitPosted;
    fps.wait();
    updateFrame();
    // Game time stays right on slow machines: only the picture is skipped.
    if (!fps.isLate() && !quitPosted)
        drawFrame();
    return !quitPosted;
}

int CGameApplication::run()
{
    while (runOnce()) { }
    return exitStatus;
}

} // namespace velmora
