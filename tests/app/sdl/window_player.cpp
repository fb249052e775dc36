// The stepped window of the frames tests.
#include "app/sdl/window_player.h"

#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/sdl/main_window.h"
#include "app/startup.h"

#include <SDL2/SDL.h>

namespace velmora::test {
namespace {

// A window whose loop the caller steps itself.
class CSteppedWindow : public CMainWindow {
public:
    using CMainWindow::CMainWindow;
    void drainEvents()
    {
        while (handleOneEvent()) { }
    }
};

} // namespace

WindowPicture pictureOf(ISurface& surface)
{
    WindowPicture picture;
    picture.width = surface.getWidth();
    picture.height = surface.getHeight();
    surface.lock();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.rgb.push_back(static_cast<std::uint32_t>(surface.getPixel(x, y)) & 0xFFFFFFu);
    return picture;
}

WindowPlayResult playWindow(
    const std::vector<std::string>& arguments, const std::set<int64_t>& points, const WindowPlay& play)
{
    WindowPlayResult played;
    played.status = runApplication(arguments, [&](const LaunchOptions& options) {
        CSteppedWindow* stepped = nullptr;
        CFps clock(
            [&stepped] { return headlessFrameTime(stepped ? stepped->getSession()->getFrameCount() : 0); },
            [](uint32_t) {});
        // Sounds (the voice that auto mode waits for) run on the frame clock, as headless.
        LaunchOptions silent = options;
        silent.soundOutput = "null";
        CSteppedWindow window(silent, clock);
        MainWindowResult result = window.open();
        if (result.status != MAIN_WINDOW_RAN || result.exitCode != 0) {
            played.failure = "the window did not open";
            return result;
        }
        stepped = &window;
        // The pointer rests outside the window, as in the headless run nothing is hovered.
        SDL_WarpMouseGlobal(0, 0);
        if (play.fullScreen) {
            window.toggleFullScreen();
            // The X server's answer to the new size comes back as events.
            for (int i = 0; i < 200; ++i) {
                SDL_Delay(10);
                window.drainEvents();
                SDL_DisplayMode mode {};
                if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && window.getClientWidth() == mode.w
                    && window.getClientHeight() == mode.h)
                    break;
            }
            window.drainEvents();
        }
        if (play.autoMode)
            window.getSession()->getInterpreter().setAutoMode(true, true);
        while (!window.isQuitPosted()) {
            window.drainEvents();
            window.getFps().wait();
            window.updateFrame();
            window.drawFrame();
            int64_t frame = window.getSession()->getFrameCount() - 1;
            if (points.count(frame)) {
                CSurface shown;
                if (window.captureWindow(shown))
                    played.failure += "frame " + std::to_string(frame) + " cannot be read back; ";
                else
                    played.pictures[frame] = pictureOf(shown);
            }
        }
        played.composed = window.getComposedCount();
        window.close();
        return MainWindowResult { MAIN_WINDOW_RAN, 0 };
    });
    return played;
}

} // namespace velmora::test
