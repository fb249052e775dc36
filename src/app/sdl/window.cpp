// CWindow and CGameWindow over SDL2.
#include "app/sdl/window.h"

#include "base/log.h"

#include <SDL.h>

namespace velmora {
namespace {

Uint32 sdlFlags(unsigned style)
{
    // No high-DPI backing store: client points and pixels stay the same numbers.
    Uint32 flags = 0;
    if (style & CWindow::STYLE_FRAMELESS)
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & CWindow::STYLE_RESIZABLE)
        flags |= SDL_WINDOW_RESIZABLE;
    if (style & CWindow::STYLE_OPENGL)
        flags |= SDL_WINDOW_OPENGL;
    flags |= (style & CWindow::STYLE_HIDDEN) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    return flags;
}

} // namespace

CWindow::~CWindow()
{
    destroy();
}

void CWindow::destroy()
{
    if (handle)
        SDL_DestroyWindow(handle);
    handle = nullptr;
    fullScreen = false;
}

void CWindow::readScreen(unsigned windowStyle)
{
    SDL_DisplayMode mode {};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        screen.screenWidth = mode.w;
        screen.screenHeight = mode.h;
    }
    // The frame is what the window manager really puts around a window of this style, read
    // from the window once it exists; none is assumed before that (and there is none
    // without a window manager).
    bool framed = !(windowStyle & STYLE_FRAMELESS);
    screen.frameExtraWidth = framed ? frameWidth : 0;
    screen.frameExtraHeight = framed ? frameHeight : 0;
}

bool CWindow::readFrame()
{
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!handle || SDL_GetWindowBordersSize(handle, &top, &left, &bottom, &right) != 0)
        return false;
    int width = left + right;
    int height = top + bottom;
    if (width == screen.frameExtraWidth && height == screen.frameExtraHeight)
        return false;
    frameWidth = width;
    frameHeight = height;
    screen.frameExtraWidth = width;
    screen.frameExtraHeight = height;
    return true;
}

bool CWindow::create(int requestedX, int requestedY, int width, int height, const std::string& windowClass,
    const std::string& windowTitle, unsigned windowStyle)
{
    destroy();
    readScreen(windowStyle);
    WindowPlacement placement;
    if (placeWindow(requestedX, requestedY, width, height, screen, placement))
        return true;
    handle = SDL_CreateWindow(windowTitle.c_str(), placement.x, placement.y, placement.clientWidth,
        placement.clientHeight, sdlFlags(windowStyle));
    if (!handle) {
        logMessage(LOG_ERROR, "window: SDL_CreateWindow failed: %s", SDL_GetError());
        return true;
    }
    // A frame larger than known may push the window off the screen: placed again with it.
    if (!(windowStyle & STYLE_FRAMELESS) && readFrame()
        && placeWindow(requestedX, requestedY, width, height, screen, placement)) {
        destroy();
        return true;
    }
    x = placement.x;
    y = placement.y;
    clientWidth = placement.clientWidth;
    clientHeight = placement.clientHeight;
    aspectRatio = static_cast<float>(clientWidth) / static_cast<float>(clientHeight);
    title = windowTitle;
    className = windowClass;
    style = windowStyle;
    return false;
}

void CWindow::setTitle(const std::string& utf8Title)
{
    title = utf8Title;
    if (handle)
        SDL_SetWindowTitle(handle, title.c_str());
}

bool CWindow::handleEvent(const SDL_Event& event)
{
    if (event.type != SDL_WINDOWEVENT || !handle || event.window.windowID != SDL_GetWindowID(handle))
        return false;
    if (event.window.event == SDL_WINDOWEVENT_MOVED && !fullScreen) {
        x = event.window.data1;
        y = event.window.data2;
    }
    return false;
}

bool CGameWindow::create(int requestedX, int requestedY, int width, int height,
    const std::string& windowClass, const std::string& windowTitle, unsigned windowStyle)
{
    shrunk = false;
    if (!CWindow::create(requestedX, requestedY, width, height, windowClass, windowTitle, windowStyle))
        return false;
    if (screen.screenWidth <= 0 || screen.screenHeight <= 0)
        return true;
    WindowPlacement fitted = fitWindowToScreen(width, height, screen);
    shrunk = true;
    return CWindow::create(
        fitted.x, fitted.y, fitted.clientWidth, fitted.clientHeight, windowClass, windowTitle, windowStyle);
}

bool CGameWindow::isMinimized() const
{
    return handle && (SDL_GetWindowFlags(handle) & SDL_WINDOW_MINIMIZED) != 0;
}

void CGameWindow::minimize()
{
    if (handle)
        SDL_MinimizeWindow(handle);
}

void CGameWindow::restore()
{
    if (handle)
        SDL_RestoreWindow(handle);
}

void CGameWindow::toggleFullScreen()
{
    if (!handle)
        return;
    if (isMinimized())
        SDL_RestoreWindow(handle);
    bool entering = !fullScreen;
    if (entering)
        coverDisplay();
    if (SDL_SetWindowFullscreen(handle, entering ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        logMessage(LOG_ERROR, "window: full-screen switch failed: %s", SDL_GetError());
        if (entering)
            restoreWindowed();
        return;
    }
    fullScreen = entering;
    if (!entering)
        restoreWindowed();
    onResized();
}

void CGameWindow::coverDisplay()
{
    // Full screen is a request to the window manager. Without one (a bare X server, a kiosk
    // session) nothing answers it, yet SDL reports the desktop's size all the same: the picture
    // was made for a screen the window does not cover and showed cropped in its old corner.
    // Placed borderless over the whole display first, the window covers it either way; a
    // window manager then only adds its full-screen state.
    SDL_Rect bounds {};
    const int display = SDL_GetWindowDisplayIndex(handle);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) {
        logMessage(LOG_NOTE, "window: no display bounds for full screen: %s", SDL_GetError());
        return;
    }
    SDL_SetWindowBordered(handle, SDL_FALSE);
    SDL_SetWindowPosition(handle, bounds.x, bounds.y);
    SDL_SetWindowSize(handle, bounds.w, bounds.h);
    SDL_RaiseWindow(handle);
    logMessage(LOG_TRACE, "window: full screen over display %d, %d x %d at %d, %d", display, bounds.w,
        bounds.h, bounds.x, bounds.y);
}

void CGameWindow::restoreWindowed()
{
    // Back at the place, size and frame of creation.
    SDL_SetWindowBordered(handle, (style & STYLE_FRAMELESS) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(handle, clientWidth, clientHeight);
    SDL_SetWindowPosition(handle, x, y);
}

void CGameWindow::applyFixedAspect(int newWidth, int newHeight)
{
    int width = newWidth;
    int height = newHeight;
    correctAspect(clientWidth, clientHeight, width, height, aspectRatio, aspectDriver);
    clientWidth = width;
    clientHeight = height;
    if (width != newWidth || height != newHeight) {
        // The correction raises a size event of its own, which must not be corrected again.
        correcting = true;
        SDL_SetWindowSize(handle, width, height);
        correcting = false;
    }
}

bool CGameWindow::handleEvent(const SDL_Event& event)
{
    if (CWindow::handleEvent(event))
        return true;
    if (event.type != SDL_WINDOWEVENT || !handle || event.window.windowID != SDL_GetWindowID(handle))
        return false;
    if (event.window.event != SDL_WINDOWEVENT_SIZE_CHANGED)
        return false;
    // In full screen the client area is the desktop; the remembered size stays that of
    // the windowed state.
    if (fullScreen || correcting) {
        onResized();
        return false;
    }
    if (fixedAspect && (style & STYLE_RESIZABLE))
        applyFixedAspect(event.window.data1, event.window.data2);
    else {
        clientWidth = event.window.data1;
        clientHeight = event.window.data2;
    }
    onResized();
    return false;
}

} // namespace velmora
