// A real window under Xvfb: the engine opens it, clicks reach the script through SDL's event
// queue, the window shows what the headless screenshot shows, and scripts read its state.
// Skips when Xvfb cannot start here.
#include "app/sdl/main_window.h"
#include "app/sdl/window_control.h"
#include "app/sdl/window_queries.h"
#include "script/interpreter_fixture.h"
#include "support/game_runner.h"
#include "support/picture_files.h"
#include "support/xvfb_server.h"

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A single Xvfb screen of 1280 x 720 at 24 bits is started once for the whole suite and stopped
// after it. SetUp skips every test when it is not ready.
class XvfbTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(90, "1280x720x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
    }

    static inline test::CXvfbServer xvfb;
};

TEST_F(XvfbTest, ClickThroughTheEventQueueGetsPastTheClickWait)
{
    struct Case {
        const char* input;
        int exitCode;
        const char* step;
    };
    // Without the click the game still waits when the frames run out.
    for (const Case& c : { Case { "10 click 320 240\n", 0, "2" }, Case { "10 move 320 240\n", 0, "1" } }) {
        fs::path dir = test::makeTempDir();
        test::writeFile(dir / "input.txt", c.input);
        test::RunResult run
            = test::runEngine({ "-game", test::fixtureGame("window_click").string(), "-frames", "60",
                "-input", (dir / "input.txt").string(), "-dumpvars", (dir / "vars.json").string() });
        ASSERT_EQ(run.exitCode, c.exitCode) << run.stderrText;
        // The engine must have opened a real window rather than falling back to the headless run.
        EXPECT_EQ(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
        EXPECT_EQ(test::readDumpVars(dir / "vars.json")["f.step"], c.step) << c.input;
    }
}

// A game of 160 x 120: a gradient background and a half-transparent red spot over it.
fs::path writeSceneGame(const std::string& script)
{
    // The background pixel at (x, y) is red x, green 2y, blue 200. The spot is red at alpha 0x80.
    fs::path game = test::makeTempDir("game");
    test::writeFile(game / "system.ini", "[WINDOWS]\nWIDTH=160\nHEIGHT=120\nNO_SAVE=1\n");
    test::writePicture(game / "bg.png", 160, 120, ISurface::PIXEL_X8R8G8B8,
        [](int x, int y) { return 0xFF000000u | std::uint32_t(x) << 16 | std::uint32_t(y * 2) << 8 | 200u; });
    test::writePicture(
        game / "spot.png", 40, 30, ISurface::PIXEL_A8R8G8B8, [](int, int) { return 0x80FF0000u; });
    test::writeFile(game / "main.iet", script);
    return game;
}

TEST_F(XvfbTest, TheWindowShowsWhatTheHeadlessScreenshotShows)
{
    struct Case {
        const char* name;
        const char* script;
        int frames;
        int spotLeft; // where the spot rests at the end
    };
    // A still scene ends with the spot at left 30, and a tween from 0 to 90 ends at 90. The run
    // ends on the tween's own [exit], with 1200 frames only as a limit.
    const Case cases[] = {
        { "still",
            "[lyc id=bg file=bg.png]\n[lyc id=spot file=spot.png]\n[lyprop id=spot left=30 "
            "top=20]\n[flip]\n[@]\n",
            20, 30 },
        // Moving frames are composed as they change, and the frame after the tween's end is
        // the one left on screen. The tween's own end ends the run: a window runs on real
        // time, where a slow first frame or a burst of late ones can outlast any frame count
        // or timed wait.
        { "tween ended",
            "[lyc id=bg file=bg.png]\n[lyc id=spot file=spot.png]\n[lyprop id=spot top=20]\n[flip]\n"
            "[lytween id=spot param=left from=0 to=90 time=200 sync=1]\n[exit]\n",
            1200, 90 },
    };
    for (const Case& c : cases) {
        fs::path game = writeSceneGame(c.script);
        fs::path dir = test::makeTempDir(c.name);
        std::string frames = std::to_string(c.frames);
        // The headless screenshot is the reference picture for the same frame count.
        test::RunResult headless = test::runEngine({ "-game", game.string(), "-headless", "-frames", frames,
            "-screenshot", (dir / "headless.png").string() });
        ASSERT_EQ(headless.exitCode, 0) << c.name << ": " << headless.stderrText;
        // Pixel for pixel needs the same compositor: the GPU one's window has its own test.
        test::RunResult windowed = test::runEngine({ "-game", game.string(), "-frames", frames, "-screenshot",
            (dir / "window.png").string(), "-fsr" });
        ASSERT_EQ(windowed.exitCode, 0) << c.name << ": " << windowed.stderrText;
        // Any mention of "headless" on stderr would mean the windowed run fell back.
        EXPECT_EQ(windowed.stderrText.find("headless"), std::string::npos) << windowed.stderrText;

        int width = 0, height = 0, windowWidth = 0, windowHeight = 0;
        std::vector<std::uint32_t> expected = test::readPicture(dir / "headless.png", width, height);
        std::vector<std::uint32_t> shown = test::readPicture(dir / "window.png", windowWidth, windowHeight);
        ASSERT_EQ(width, 160) << c.name;
        ASSERT_EQ(height, 120) << c.name;
        // The window's screenshot has the stage size, 160 x 120.
        EXPECT_EQ(windowWidth, width) << c.name;
        EXPECT_EQ(windowHeight, height) << c.name;
        // The scene itself, so that two blank pictures cannot agree.
        EXPECT_EQ(expected[5 * 160 + 5], 0x050AC8u) << c.name;
        // Row 25 and column spotLeft + 5 fall inside the spot, which spans rows 20 to 49. So the
        // pixel must differ from the bare gradient (spotLeft + 5, 50, 200), which proves the spot
        // was composed where expected.
        EXPECT_NE(expected[25 * 160 + c.spotLeft + 5], (c.spotLeft + 5u) << 16 | 50u << 8 | 200u) << c.name;
        ASSERT_EQ(shown.size(), expected.size()) << c.name;
        // Differing pixels are counted, so a mismatch gives one failure with the count rather than
        // thousands of messages.
        size_t differing = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            differing += shown[i] != expected[i];
        EXPECT_EQ(differing, 0u) << c.name << ": pixels differ between the window and the headless run";
    }
}

TEST_F(XvfbTest, ScriptsReadFullScreenAndMinimizeFromTheWindow)
{
    // startSdlVideo and create return false on success.
    ASSERT_FALSE(startSdlVideo());
    CGameWindow window;
    ASSERT_FALSE(window.create(kCentredPosition, kCentredPosition, 320, 240, "Velmora", "", 0));
    test::FakeDevice device;
    CVelmora vm(device);
    // The script's system=fullscreen and system=minimize reads are answered from this window.
    registerWindowQueries(*vm.getModules().varLibrary, window);
    // The reader returns true, meaning failure, for any other name, and false after supplying
    // main.iet.
    vm.getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
        if (name != "main.iet")
            return true;
        contents = "*ask\n[var name=f.fs system=fullscreen]\n[var name=f.min system=minimize]\n[stop]\n";
        return false;
    });
    CVelmora::CStartup startup;
    startup.encoding = 2;
    vm.setStartup(startup);
    ASSERT_FALSE(vm.initialize(false));
    // Each call jumps back to *ask and runs one update at the given millisecond time, so the
    // variables are read again after each toggle.
    auto ask = [&vm](uint32_t now) {
        ASSERT_FALSE(vm.jumpTo("ask", "main.iet"));
        vm.setStatus(CVelmora::Run);
        vm.update(now);
    };
    ask(1000);
    // The values are read as the strings "0" and "1". Minimize is only checked while the window is
    // not minimized.
    EXPECT_EQ(vm.getVariables().getString("f.fs"), "0");
    EXPECT_EQ(vm.getVariables().getString("f.min"), "0");
    window.toggleFullScreen();
    ask(1017);
    EXPECT_EQ(vm.getVariables().getString("f.fs"), "1");
    window.toggleFullScreen();
    ask(1034);
    EXPECT_EQ(vm.getVariables().getString("f.fs"), "0");
    vm.shutdown();
    window.destroy();
    stopSdlVideo();
}

TEST_F(XvfbTest, CaptionAndExecReachTheWindow)
{
    ASSERT_FALSE(startSdlVideo());
    CGameWindow window;
    ASSERT_FALSE(window.create(kCentredPosition, kCentredPosition, 320, 240, "Velmora", "", 0));
    test::FakeDevice device;
    CVelmora vm(device);
    int fullScreenSwitches = 0;
    // Full-screen requests from [exec] are counted through the callback, not by the window's
    // state.
    vm.getModules().window
        = std::make_unique<CSdlWindowControl>(window, [&fullScreenSwitches] { ++fullScreenSwitches; });
    vm.getScriptCache().setFileReader([](const std::string& name, std::string& contents) {
        if (name != "main.iet")
            return true;
        // The caption includes non-ASCII text, so the title must pass through SDL unchanged.
        contents = "[caption data=\"屋上の星図 Chapter 2\"][exec command=fullscreen][stop]\n";
        return false;
    });
    CVelmora::CStartup startup;
    startup.encoding = 2;
    vm.setStartup(startup);
    ASSERT_FALSE(vm.initialize(false));
    vm.update(1000);
    EXPECT_STREQ(SDL_GetWindowTitle(window.getHandle()), "屋上の星図 Chapter 2");
    EXPECT_EQ(fullScreenSwitches, 1);
    vm.shutdown();
    window.destroy();
    stopSdlVideo();
}

TEST_F(XvfbTest, ADisplayThatCannotBeOpenedPlaysHeadlessAndSaysSoOnce)
{
    // A display number nobody serves.
    std::string previous = std::getenv("DISPLAY");
    // A display that cannot be opened makes the engine fall back to the headless run. DISPLAY is
    // restored right after the run.
    setenv("DISPLAY", ":3999", 1);
    fs::path dir = test::makeTempDir();
    test::RunResult run = test::runEngine({ "-game", test::fixtureGame("window_click").string(), "-frames",
        "5", "-dumpvars", (dir / "vars.json").string() });
    setenv("DISPLAY", previous.c_str(), 1);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("running headless"), std::string::npos) << run.stderrText;
    // Only one line is written to stderr: the single headless notice.
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    // With no input file there is no click, so the fixture stops at step 1.
    EXPECT_EQ(test::readDumpVars(dir / "vars.json")["f.step"], "1");
}

TEST_F(XvfbTest, OversizedWindowShrinksToTheScreenWithItsAspect)
{
    ASSERT_FALSE(startSdlVideo());
    CGameWindow window;
    // A frameless 1920 x 1080 window on the 1280 x 720 screen has the same 16:9 aspect and no
    // frame, so it shrinks to exactly 1280 x 720.
    ASSERT_FALSE(window.create(
        kCentredPosition, kCentredPosition, 1920, 1080, "Velmora", "", CWindow::STYLE_FRAMELESS));
    EXPECT_TRUE(window.wasShrunk());
    EXPECT_EQ(window.getClientWidth(), 1280);
    EXPECT_EQ(window.getClientHeight(), 720);

    // create is called again on the same object with a size that fits, so nothing is shrunk.
    ASSERT_FALSE(window.create(kCentredPosition, kCentredPosition, 640, 480, "Velmora", "", 0));
    EXPECT_FALSE(window.wasShrunk());
    EXPECT_EQ(window.getClientWidth(), 640);
    EXPECT_FALSE(window.isFullScreen());
    window.toggleFullScreen();
    EXPECT_TRUE(window.isFullScreen());
    // In full screen the window sits at the screen's left edge.
    EXPECT_EQ(window.getX(), 0);
    window.toggleFullScreen();
    EXPECT_FALSE(window.isFullScreen());
    // Leaving full screen restores the 640 x 480 client size.
    EXPECT_EQ(window.getClientWidth(), 640);
    EXPECT_EQ(window.getClientHeight(), 480);
    window.destroy();
    stopSdlVideo();
}

TEST_F(XvfbTest, FullScreenCoversTheDisplayBorderlessAndLeavingRestoresTheFrame)
{
    // Full screen puts the window itself over the display (a bare X server has no window
    // manager to do it); leaving gives back the frame of the window's own style.
    ASSERT_FALSE(startSdlVideo());
    // The test runs once framed (style 0) and once frameless, and the window's borderless flag
    // must match its style.
    for (unsigned style : { 0u, unsigned(CWindow::STYLE_FRAMELESS) }) {
        SCOPED_TRACE(style ? "frameless" : "framed");
        CGameWindow window;
        ASSERT_FALSE(window.create(100, 80, 640, 480, "Velmora", "", style));
        const Uint32 borderless = SDL_GetWindowFlags(window.getHandle()) & SDL_WINDOW_BORDERLESS;
        EXPECT_EQ(borderless != 0, style != 0);
        window.toggleFullScreen();
        const Uint32 flags = SDL_GetWindowFlags(window.getHandle());
        // Full screen uses SDL's desktop mode and removes the border, whatever the style.
        EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN_DESKTOP, Uint32(SDL_WINDOW_FULLSCREEN_DESKTOP));
        EXPECT_NE(flags & SDL_WINDOW_BORDERLESS, 0u);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window.getHandle(), &width, &height);
        // The window covers the whole 1280 x 720 screen.
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        window.toggleFullScreen();
        EXPECT_FALSE(window.isFullScreen());
        // Leaving full screen gives back the borderless flag the style started with.
        EXPECT_EQ(SDL_GetWindowFlags(window.getHandle()) & SDL_WINDOW_BORDERLESS, borderless);
        SDL_GetWindowSize(window.getHandle(), &width, &height);
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        int x = 0;
        int y = 0;
        SDL_GetWindowPosition(window.getHandle(), &x, &y);
        // The position SDL reports must match what the window reports.
        EXPECT_EQ(x, window.getX());
        EXPECT_EQ(y, window.getY());
        window.destroy();
    }
    stopSdlVideo();
}

} // namespace
} // namespace velmora
