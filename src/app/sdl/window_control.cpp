// The game window's script controls over SDL.
#include "app/sdl/window_control.h"

#include "app/sdl/window.h"

#include <SDL.h>
#include <utility>

namespace velmora {

CSdlWindowControl::CSdlWindowControl(CGameWindow& window, std::function<void()> toggleFullScreen)
    : window(window)
    , fullScreenSwitch(std::move(toggleFullScreen))
{
}

void CSdlWindowControl::setCaption(const std::string& utf8)
{
    window.setTitle(utf8);
}

bool CSdlWindowControl::openUrl(const std::string& url)
{
    // SDL_OpenURL returns 0 on success, so the result is an error flag: true when the address
    // could not be handed on.
    return SDL_OpenURL(url.c_str()) != 0;
}

void CSdlWindowControl::toggleFullScreen()
{
    // An empty switch function leaves this a no-op.
    if (fullScreenSwitch)
        fullScreenSwitch();
}

void CSdlWindowControl::toggleMinimized()
{
    // Decided by the window's state at call time: a minimized window is restored, any other is
    // minimized.
    if (window.isMinimized())
        window.restore();
    else
        window.minimize();
}

} // namespace velmora
