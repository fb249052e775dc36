// The headless runner: the game session on a fixed frame clock with the scripted device, and
// the software picture for -screenshot.
#include "app/headless_runner.h"

#include "app/game_session.h"
#include "app/stage_borders.h"
#include "app/window_geometry.h"
#include "dialog/dialog_module.h"
#include "input/input_script.h"
#include "render/surface.h"

#include <cstdio>
#include <memory>

namespace velmora {
namespace {

void runFrames(CGameSession& session, CScriptedInputDevice& device, bool drawing)
{
    CStageBorders noBars;
    device.setTouch(&session.getTouch());
    bool closed = false;
    // The close button ends the run as it closes a window, unless the game takes the press.
    device.setWindowHandlers([&session](int direction) { session.getTouch().setScreenDirection(direction); },
        [&session, &closed] { closed = closed || !session.getInterpreter().onWindowButton(0); });
    for (int64_t frame = 0; !session.isFinished(); ++frame) {
        device.beginFrame(frame, session.getInterpreter().getInput(), headlessFrameTime(frame));
        if (closed)
            break;
        session.frame(headlessFrameTime(frame));
        if (drawing)
            (void)session.draw(StageTransform(), noBars);
    }
}

// The last frame's picture; a run that ended before its first frame still shows the stage
// it built.
bool saveHeadlessScreenshot(CGameSession& session, const std::string& path)
{
    CStageBorders noBars;
    if (session.getFrameCount() == 0)
        (void)session.draw(StageTransform(), noBars);
    CSurface picture;
    if (session.getRenderer()->captureScreen(picture)) {
        std::fprintf(stderr, "velmora: -screenshot: cannot encode the picture\n");
        return true;
    }
    return saveScreenshotPng(picture, path);
}

} // namespace

uint32_t headlessFrameTime(int64_t frame)
{
    return static_cast<uint32_t>(1000 + frame * 1000 / 60);
}

MainWindowResult runHeadless(const LaunchOptions& options)
{
    std::vector<CInputEvent> events;
    if (loadInputFile(options.inputFile, events))
        return { MAIN_WINDOW_RAN, 2 };
    CScriptedInputDevice device(std::move(events));
    int width = 0;
    int height = 0;
    stageSizeFromSettings(width, height);
    // The client area is the stage: points outside it are outside the window.
    device.setClientSize(width, height);
    // The session plays sound through the null output on the frame clock.
    LaunchOptions headless = options;
    headless.headless = true;
    CGameSession session(headless, device);
    bool picture = !options.screenshotFile.empty();
    if (picture && session.useSoftwareRenderer())
        return { MAIN_WINDOW_RAN, 2 };
    if (session.boot())
        return { MAIN_WINDOW_BOOT_FAILED, 1 };
    MainWindowResult result { MAIN_WINDOW_RAN, 0 };
    runFrames(session, device, picture);
    if (picture && saveHeadlessScreenshot(session, options.screenshotFile))
        result = { MAIN_WINDOW_RAN, 2 };
    session.finish();
    return result;
}

} // namespace velmora
