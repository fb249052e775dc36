// The software window scales its picture like any other: a game larger than the desktop
// starts fitted to it with its aspect kept, one as large as the desktop starts unshrunk
// without a window manager's frame, and a resized or full-screen window shows the whole
// stage between bars. Skips when Xvfb cannot start here.
#include "app/sdl/main_window.h"
#include "app/startup.h"
#include "render/surface.h"
#include "support/game_runner.h"
#include "support/picture_files.h"
#include "support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A game whose stage is red on its left half and blue on its right half.
fs::path halvesGame(int width, int height)
{
    fs::path game = test::makeTempDir("halves");
    test::writeFile(game / "system.ini",
        "[WINDOWS]\nWIDTH=" + std::to_string(width) + "\nHEIGHT=" + std::to_string(height) + "\nNO_SAVE=1\n");
    test::writePicture(game / "bg.png", width, height, ISurface::PIXEL_X8R8G8B8,
        [width](int x, int) { return x < width / 2 ? 0xFFFF0000u : 0xFF0000FFu; });
    test::writeFile(game / "main.iet", "[lyc id=bg file=bg.png]\n[flip]\n[stop]\n");
    return game;
}

class CSteppedWindow : public CMainWindow {
public:
    using CMainWindow::CMainWindow;
    void step()
    {
        while (handleOneEvent()) { }
        getFps().wait();
        updateFrame();
        drawFrame();
    }
};

// Steps the window until the X server's answer to a size change has come back.
void stepUntilSize(CSteppedWindow& window, int width, int height)
{
    for (int i = 0; i < 200 && (window.getClientWidth() != width || window.getClientHeight() != height);
         ++i) {
        SDL_Delay(10);
        window.step();
    }
    window.step();
}

std::uint32_t rgbAt(ISurface& picture, int x, int y)
{
    picture.lock();
    return static_cast<std::uint32_t>(picture.getPixel(x, y)) & 0xFFFFFFu;
}

// Opens the game's window through the real start-up and hands it to check.
void withWindow(const fs::path& game, const std::function<void(CSteppedWindow&)>& check)
{
    // In software: its scaling is what these tests are about (a GL window is tested apart).
    int status = runApplication(
        { "-game", game.string(), "-frames", "100000", "-fsr" }, [&](const LaunchOptions& options) {
            CSteppedWindow window(options);
            MainWindowResult result = window.open();
            EXPECT_EQ(result.status, MAIN_WINDOW_RAN) << "the window did not open";
            EXPECT_EQ(result.exitCode, 0);
            if (result.status == MAIN_WINDOW_RAN && result.exitCode == 0) {
                for (int i = 0; i < 5; ++i)
                    window.step();
                check(window);
            }
            window.close();
            return MainWindowResult { MAIN_WINDOW_RAN, 0 };
        });
    EXPECT_EQ(status, 0);
}

class ScalingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A private runtime folder keeps the single-instance locks of parallel runs apart.
        runtime.emplace();
    }
    void TearDown() override { runtime.reset(); }

    std::optional<test::CPrivateRuntimeDir> runtime;
};

class SmallDesktopTest : public ScalingTest {
protected:
    static void SetUpTestSuite() { xvfb.start(190, "1366x768x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }
    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
        ScalingTest::SetUp();
    }
    static inline test::CXvfbServer xvfb;
};

TEST_F(SmallDesktopTest, ALargerGameStartsFittedAndScalesWhenResizedOrFullScreen)
{
    withWindow(halvesGame(1920, 1080), [](CSteppedWindow& window) {
        // 1920 x 1080 in 1366 x 768 keeps 16:9.
        EXPECT_TRUE(window.wasShrunk());
        EXPECT_LE(window.getClientWidth(), 1366);
        EXPECT_GE(window.getClientWidth(), 1364);
        EXPECT_EQ(window.getClientHeight(), 768);
        CSurface shown;
        ASSERT_FALSE(window.captureWindow(shown));
        ASSERT_EQ(shown.getWidth(), window.getClientWidth());
        ASSERT_EQ(shown.getHeight(), 768);
        EXPECT_EQ(rgbAt(shown, 10, 10), 0xFF0000u);
        EXPECT_EQ(rgbAt(shown, shown.getWidth() - 10, 700), 0x0000FFu);

        // Resized by hand: the stage scales into the new client area.
        SDL_SetWindowSize(window.getHandle(), 800, 450);
        stepUntilSize(window, 800, 450);
        ASSERT_FALSE(window.captureWindow(shown));
        ASSERT_EQ(shown.getWidth(), 800);
        ASSERT_EQ(shown.getHeight(), 450);
        EXPECT_EQ(rgbAt(shown, 395, 200), 0xFF0000u);
        EXPECT_EQ(rgbAt(shown, 405, 200), 0x0000FFu);

        // Full screen on a desktop of another shape: the stage between black bars.
        window.toggleFullScreen();
        stepUntilSize(window, 1366, 768);
        ASSERT_FALSE(window.captureWindow(shown));
        ASSERT_EQ(shown.getWidth(), 1366);
        ASSERT_EQ(shown.getHeight(), 768);
        EXPECT_EQ(rgbAt(shown, 683 - 20, 384), 0xFF0000u);
        EXPECT_EQ(rgbAt(shown, 683 + 20, 384), 0x0000FFu);
    });
}

// A 40 x 40 button at (1800, 1000) of a 1920 x 1080 stage counts its clicks in f.hits.
fs::path buttonGame()
{
    fs::path game = halvesGame(1920, 1080);
    test::writePicture(
        game / "button.png", 40, 40, ISurface::PIXEL_A8R8G8B8, [](int, int) { return 0xFF00FF00u; });
    test::writeFile(game / "main.iet",
        "[var name=f.hits data=0]\n[lyc id=0bg file=bg.png]\n[lyc id=1button file=button.png]\n"
        "[lyprop id=1button left=1800 top=1000]\n[setonclick id=1button "
        "label=hit]\n[flip]\n*idle\n[stop]\n*hit\n"
        "[var name=f.hits data=$f.hits+1]\n[jump label=idle]\n");
    return game;
}

// A left click where a player puts it: at a point of the window's client area.
void clickAt(CSteppedWindow& window, int x, int y)
{
    const Uint32 id = SDL_GetWindowID(window.getHandle());
    SDL_Event e {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    window.step();
    for (bool down : { true, false }) {
        SDL_Event b {};
        b.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        b.button.windowID = id;
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        b.button.x = x;
        b.button.y = y;
        SDL_PushEvent(&b);
        window.step();
    }
    for (int i = 0; i < 3; ++i)
        window.step();
}

int hits(CSteppedWindow& window)
{
    return window.getSession()->getInterpreter().getVariables().getInt("f.hits");
}

TEST_F(SmallDesktopTest, ClicksInAScaledWindowLandWhereThePlayerSeesTheButton)
{
    withWindow(buttonGame(), [](CSteppedWindow& window) {
        ASSERT_EQ(window.getClientHeight(), 768);
        // Fitted: 1080 stage rows in 768 client rows; the button shows at about
        // (1280..1308, 711..739) of the client area.
        const float scale = 768.0f / 1080.0f;
        auto client = [&](float stage) { return static_cast<int>(stage * scale); };
        clickAt(window, client(1820), client(1020));
        EXPECT_EQ(hits(window), 1) << "a click on the button as shown";
        clickAt(window, client(1780), client(1020));
        clickAt(window, client(1820), client(980));
        EXPECT_EQ(hits(window), 1) << "clicks left of and above the button as shown";

        // Resized by hand to a quarter: the button moved and shrank with the picture.
        SDL_SetWindowSize(window.getHandle(), 480, 270);
        stepUntilSize(window, 480, 270);
        clickAt(window, 455, 255);
        EXPECT_EQ(hits(window), 2) << "a click on the button in the smaller window";
        clickAt(window, 445, 255);
        EXPECT_EQ(hits(window), 2) << "a click left of it in the smaller window";

        // A window of another shape: the stage sits between bars above and below
        // (800 / 1920 of the stage, 450 rows of 600, 75 rows of bar each side).
        SDL_SetWindowSize(window.getHandle(), 800, 600);
        stepUntilSize(window, 800, 600);
        ASSERT_EQ(window.getClientHeight(), 600);
        clickAt(window, 758, 75 + 425);
        EXPECT_EQ(hits(window), 3) << "a click on the button between the bars";
        clickAt(window, 758, 425);
        EXPECT_EQ(hits(window), 3) << "the same point without the bar's offset misses";
    });
}

class ExactDesktopTest : public ScalingTest {
protected:
    static void SetUpTestSuite() { xvfb.start(210, "1280x720x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }
    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
        ScalingTest::SetUp();
    }
    static inline test::CXvfbServer xvfb;
};

TEST_F(ExactDesktopTest, AGameAsLargeAsTheDesktopStartsUnshrunkWithoutAWindowManager)
{
    withWindow(halvesGame(1280, 720), [](CSteppedWindow& window) {
        // No window manager draws a frame here, so none is taken off the desktop.
        EXPECT_FALSE(window.wasShrunk());
        EXPECT_EQ(window.getClientWidth(), 1280);
        EXPECT_EQ(window.getClientHeight(), 720);
        CSurface shown;
        ASSERT_FALSE(window.captureWindow(shown));
        ASSERT_EQ(shown.getWidth(), 1280);
        EXPECT_EQ(rgbAt(shown, 639, 360), 0xFF0000u);
        EXPECT_EQ(rgbAt(shown, 640, 360), 0x0000FFu);
    });
}

} // namespace
} // namespace velmora
