// The stepped window of the frames tests.
#include "app/sdl/window_player.h"

#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/sdl/main_window.h"
#include "app/startup.h"

#include <SDL2/SDL.h>
#include <cstdio>

namespace velmora::test {
namespace {

// A window whose loop the caller steps itself.
class CSteppedWindow : public CMainWindow {
public:
    using CMainWindow::CMainWindow;
    // Loops until handleOneEvent returns false, so every event already queued is handled before
    // returning.
    void drainEvents()
    {
        while (handleOneEvent()) { }
    }
};

// Steps the window's events until SDL reports the client size wanted (the X server's answer
// comes back as events), then takes what is left.
void settleSize(CSteppedWindow& window, int width, int height)
{
    // Polls up to 200 times with 10 ms sleeps, about two seconds. If the size never arrives, it
    // goes on without reporting that.
    for (int i = 0; i < 200; ++i) {
        SDL_Delay(10);
        window.drainEvents();
        if (window.getClientWidth() == width && window.getClientHeight() == height)
            break;
    }
    // A last drain takes events that arrived with or after the matching size.
    window.drainEvents();
}

void applyChange(CSteppedWindow& window, const WindowChange& change)
{
    if (change.toggleFullScreen) {
        // The direction is decided before the toggle, since isFullScreen changes with it.
        const bool entering = !window.isFullScreen();
        SDL_DisplayMode mode {};
        // The desktop mode of display 0 is the size waited for on entering full screen. It starts
        // zeroed, and the call's result is not checked.
        SDL_GetDesktopDisplayMode(0, &mode);
        // Leaving, the window takes the size it had before.
        const int width = window.CGameWindow::getClientWidth();
        const int height = window.CGameWindow::getClientHeight();
        window.toggleFullScreen();
        settleSize(window, entering ? mode.w : width, entering ? mode.h : height);
        return;
    }
    // Resizes through SDL as a user drag would, then waits for the X server's answer.
    SDL_SetWindowSize(window.getHandle(), change.width, change.height);
    settleSize(window, change.width, change.height);
}

} // namespace

// For example, frame 30 resized to 800 x 450 gives "resize@30=800x450", and a toggle at frame 30
// gives "fullscreen@30".
std::string describeWindowChange(const WindowChange& change)
{
    std::string word = (change.toggleFullScreen ? "fullscreen@" : "resize@") + std::to_string(change.frame);
    if (!change.toggleFullScreen)
        word += "=" + std::to_string(change.width) + "x" + std::to_string(change.height);
    return word;
}

bool parseWindowChange(const std::string& word, WindowChange& change)
{
    // Reset first, so a rejected word leaves a default change behind.
    change = WindowChange();
    long long frame = 0;
    int width = 0;
    int height = 0;
    char end = 0;
    // The trailing %c only converts if text follows the pattern, so a count of exactly 1 (or 3
    // below) rejects words with extra characters, such as "fullscreen@12x".
    if (std::sscanf(word.c_str(), "fullscreen@%lld%c", &frame, &end) == 1) {
        change.toggleFullScreen = true;
    } else if (std::sscanf(word.c_str(), "resize@%lld=%dx%d%c", &frame, &width, &height, &end) == 3
        && width > 0 && height > 0) {
        change.width = width;
        change.height = height;
    } else {
        return false;
    }
    change.frame = frame;
    // A negative frame, such as "fullscreen@-3", fills change but still returns false.
    return frame >= 0;
}

WindowPicture pictureOf(ISurface& surface)
{
    WindowPicture picture;
    picture.width = surface.getWidth();
    picture.height = surface.getHeight();
    // The surface is locked before getPixel reads it. The mask keeps the low 24 bits as 0xRRGGBB,
    // row by row.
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
        // Null until the window opens, so the clock reads frame 0 until then.
        CSteppedWindow* stepped = nullptr;
        // Game time comes from the session's frame count instead of the wall clock. The second
        // callback does nothing.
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
        // Set only after a successful open, so the clock never reaches a window that failed to
        // open.
        stepped = &window;
        // The pointer rests outside the window, as in the headless run nothing is hovered.
        SDL_WarpMouseGlobal(0, 0);
        if (play.fullScreen)
            applyChange(window, WindowChange { 0, true, 0, 0 });
        if (play.autoMode)
            window.getSession()->getInterpreter().setAutoMode(true, true);
        while (!window.isQuitPosted()) {
            // Every change listed for the current frame count is applied, in list order, before
            // that frame is updated and drawn.
            for (const WindowChange& change : play.changes)
                if (change.frame == window.getSession()->getFrameCount())
                    applyChange(window, change);
            window.drainEvents();
            window.getFps().wait();
            window.updateFrame();
            window.drawFrame();
            // After updateFrame the session's count is one past the frame just drawn.
            int64_t frame = window.getSession()->getFrameCount() - 1;
            if (points.count(frame)) {
                CSurface shown;
                // captureWindow returns true on failure. Failures are appended with "; " and the
                // play continues.
                if (window.captureWindow(shown))
                    played.failure += "frame " + std::to_string(frame) + " cannot be read back; ";
                else
                    played.pictures[frame] = pictureOf(shown);
            }
        }
        // Read before close, while the window still exists.
        played.composed = window.getComposedCount();
        window.close();
        return MainWindowResult { MAIN_WINDOW_RAN, 0 };
    });
    return played;
}

} // namespace velmora::test
