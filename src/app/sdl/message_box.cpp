// Start-up message boxes: the one place before the main window that talks to the desktop.
#include "app/sdl/message_box.h"

#include "base/log.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

namespace velmora {
namespace {

// An empty value counts as unset, so a variable such as DISPLAY that is present but blank behaves
// as if it were absent.
bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

} // namespace

bool isDisplayAvailable()
{
    // CI takes precedence: when it is set, no box is offered even if DISPLAY or WAYLAND_DISPLAY is
    // also set.
    if (isSet("CI"))
        return false;
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

bool showMessageBox(const std::string& text, const std::string& caption, MESSAGE_BOX_ICON icon)
{
    Uint32 flags = icon == MESSAGE_BOX_ERROR ? SDL_MESSAGEBOX_ERROR : 0;
    // SDL returns 0 once the box has been shown and closed, so any other result becomes this
    // function's error flag of true.
    if (SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0)
        return false;
    logMessage(LOG_ERROR, "cannot show a message box: %s", SDL_GetError());
    return true;
}

void showStartupMessage(
    const std::string& text, const std::string& caption, MESSAGE_BOX_ICON icon, bool allowWindow)
{
    // A false error flag means the box was shown, so stderr is skipped; a disallowed, displayless
    // or failed box falls through to the text.
    if (allowWindow && isDisplayAvailable() && !showMessageBox(text, caption, icon))
        return;
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Adds a newline unless the text already ends with one; empty text prints a lone newline.
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace velmora
