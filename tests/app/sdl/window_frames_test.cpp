// The window shows every frame the engine computes: played with no input at all, the window's
// picture equals the headless picture of the same frame, at many points of a play. Both runs
// go through the real start-up in this process; the window is stepped on the headless frame
// clock so that frame k of each run is the same moment of game time. Skips when Xvfb cannot
// start here.
#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/sdl/main_window.h"
#include "app/stage_borders.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "input/input_script.h"
#include "render/surface.h"
#include "script/velmora.h"
#include "support/game_runner.h"
#include "support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

Picture pictureOf(ISurface& surface)
{
    Picture picture;
    picture.width = surface.getWidth();
    picture.height = surface.getHeight();
    surface.lock();
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.rgb.push_back(static_cast<std::uint32_t>(surface.getPixel(x, y)) & 0xFFFFFFu);
    return picture;
}

// The frames a play is compared at: `count` points spread evenly over frames 1 .. last.
std::set<int64_t> spreadPoints(int64_t last, int count)
{
    std::set<int64_t> points;
    for (int i = 1; i <= count; ++i)
        points.insert(last * i / count);
    return points;
}

// A window whose loop the test steps itself.
class CSteppedWindow : public CMainWindow {
public:
    using CMainWindow::CMainWindow;
    void drainEvents()
    {
        while (handleOneEvent()) { }
    }
};

class WindowFramesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(170, "1920x1080x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
        // A private runtime folder keeps the single-instance locks of parallel runs apart.
        runtime.emplace();
    }
    void TearDown() override { runtime.reset(); }

    static std::vector<std::string> arguments(const fs::path& game, int frames, bool headless)
    {
        std::vector<std::string> words = { "-game", game.string(), "-frames", std::to_string(frames) };
        // The window is compared pixel for pixel with the headless software picture: it
        // composes in software too (the GPU compositor rounds differently; tests/render/gl shows
        // its window against the same pictures within that rounding).
        words.push_back(headless ? "-headless" : "-fsr");
        return words;
    }

    // The headless run as the runner plays it, with the picture kept at the points.
    static std::map<int64_t, Picture> playHeadless(
        const fs::path& game, int frames, const std::set<int64_t>& points, bool autoMode)
    {
        std::map<int64_t, Picture> pictures;
        int status = runApplication(arguments(game, frames, true), [&](const LaunchOptions& options) {
            CScriptedInputDevice device;
            int width = 0;
            int height = 0;
            stageSizeFromSettings(width, height);
            device.setClientSize(width, height);
            CGameSession session(options, device);
            if (session.useSoftwareRenderer() || session.boot())
                return MainWindowResult { MAIN_WINDOW_BOOT_FAILED, 1 };
            if (autoMode)
                session.getInterpreter().setAutoMode(true, true);
            CStageBorders noBars;
            for (int64_t frame = 0; !session.isFinished(); ++frame) {
                device.beginFrame(frame, session.getInterpreter().getInput());
                session.frame(headlessFrameTime(frame));
                EXPECT_FALSE(session.draw(StageTransform(), noBars));
                if (points.count(frame)) {
                    CSurface screen;
                    EXPECT_FALSE(session.getRenderer()->captureScreen(screen));
                    pictures[frame] = pictureOf(screen);
                }
            }
            session.finish();
            return MainWindowResult { MAIN_WINDOW_RAN, 0 };
        });
        EXPECT_EQ(status, 0) << "the headless run failed";
        return pictures;
    }

    // The window stepped frame by frame as its loop does (events, pace, update, draw), on
    // the headless frame clock, with what the window shows read back at the points.
    static std::map<int64_t, Picture> playWindowed(const fs::path& game, int frames,
        const std::set<int64_t>& points, bool autoMode, int64_t* composed = nullptr)
    {
        std::map<int64_t, Picture> pictures;
        int status = runApplication(arguments(game, frames, false), [&](const LaunchOptions& options) {
            CSteppedWindow* stepped = nullptr;
            CFps clock(
                [&stepped] {
                    return headlessFrameTime(stepped ? stepped->getSession()->getFrameCount() : 0);
                },
                [](uint32_t) {});
            // Sounds (the voice that auto mode waits for) run on the frame clock, as headless.
            LaunchOptions silent = options;
            silent.soundOutput = "null";
            CSteppedWindow window(silent, clock);
            MainWindowResult result = window.open();
            if (result.status != MAIN_WINDOW_RAN || result.exitCode != 0)
                return result;
            stepped = &window;
            // The pointer rests outside the window, as in the headless run nothing is hovered.
            SDL_WarpMouseGlobal(0, 0);
            if (autoMode)
                window.getSession()->getInterpreter().setAutoMode(true, true);
            while (!window.isQuitPosted()) {
                window.drainEvents();
                window.getFps().wait();
                window.updateFrame();
                window.drawFrame();
                int64_t frame = window.getSession()->getFrameCount() - 1;
                if (points.count(frame)) {
                    CSurface shown;
                    EXPECT_FALSE(window.captureWindow(shown)) << "frame " << frame;
                    pictures[frame] = pictureOf(shown);
                }
            }
            if (composed)
                *composed = window.getComposedCount();
            window.close();
            return MainWindowResult { MAIN_WINDOW_RAN, 0 };
        });
        EXPECT_EQ(status, 0) << "the windowed run failed";
        return pictures;
    }

    // Plays the game both ways and compares every point pixel for pixel; the pictures of
    // consecutive points must also differ now and then, so a frozen window cannot pass.
    static void expectSamePictures(
        const fs::path& game, int frames, int count, bool autoMode, int minDistinct)
    {
        std::set<int64_t> points = spreadPoints(frames - 2, count);
        std::map<int64_t, Picture> expected = playHeadless(game, frames, points, autoMode);
        std::map<int64_t, Picture> shown = playWindowed(game, frames, points, autoMode);
        ASSERT_EQ(expected.size(), points.size());
        ASSERT_EQ(shown.size(), points.size());
        int distinct = 0;
        const Picture* previous = nullptr;
        for (int64_t frame : points) {
            const Picture& want = expected[frame];
            const Picture& got = shown[frame];
            ASSERT_EQ(got.width, want.width) << "frame " << frame;
            ASSERT_EQ(got.height, want.height) << "frame " << frame;
            size_t differing = 0;
            for (size_t i = 0; i < want.rgb.size(); ++i)
                differing += want.rgb[i] != got.rgb[i];
            EXPECT_EQ(differing, 0u) << "frame " << frame
                                     << ": the window shows another picture than the headless run";
            if (previous && previous->rgb != want.rgb)
                ++distinct;
            previous = &want;
        }
        EXPECT_GE(distinct, minDistinct)
            << "the play hardly changes the picture: the comparison proves little";
    }

    std::optional<test::CPrivateRuntimeDir> runtime;
    static inline test::CXvfbServer xvfb;
};

fs::path demoFolder()
{
    return fs::path(VELMORA_SOURCE_DIR) / "games" / "demo";
}

// A game folder that borrows the demo's pictures and fonts, with its own scripts.
fs::path gameWithDemoAssets(const std::string& name, const std::string& mainScript)
{
    fs::path game = test::makeTempDir(name);
    fs::create_directory_symlink(demoFolder() / "font", game / "font");
    fs::create_directory_symlink(demoFolder() / "image", game / "image");
    test::writeFile(game / "system.ini", "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\nNO_SAVE=1\n");
    test::writeFile(game / "main.iet", mainScript);
    return game;
}

const char* const kMessageSetUp
    = "[fontdefault face=\"font/ipag.ttf\" size=26 color=0xFFFFFF left=110 top=508 width=1060 height=190]\n"
      "[lyc id=0bg file=image/bg/classroom.png]\n"
      "[lyc id=5win file=image/ui/msgwindow.png]\n"
      "[lyprop id=5win left=40 top=490]\n"
      "[flip]\n"
      "[chgmsg id=msg]\n";

TEST_F(WindowFramesTest, TheDemoInAutoModeShowsEveryFrameWithoutInput)
{
    // The demo from its story on (the title waits for a click), read in auto mode.
    fs::path game = test::makeTempDir("demo");
    for (const fs::directory_entry& entry : fs::directory_iterator(demoFolder())) {
        if (entry.path().filename() != "main.iet")
            fs::create_symlink(entry.path(), game / entry.path().filename());
    }
    std::string main = test::readFile(demoFolder() / "main.iet");
    size_t jump = main.find("[jump file=title.iet]");
    ASSERT_NE(jump, std::string::npos);
    main.replace(jump, std::string("[jump file=title.iet]").size(), "[jump file=story.iet]");
    test::writeFile(game / "main.iet", main);
    expectSamePictures(game, 3000, 24, true, 12);
}

TEST_F(WindowFramesTest, TimedTextPagesShowAsTheyChange)
{
    std::string script = kMessageSetUp;
    for (const char* page :
        { "一ページ目。時間がたつと次のページになる。", "二ページ目。だれもクリックしない。",
            "三ページ目。窓は毎回描き直す。", "四ページ目。おしまい。" })
        script += std::string(page) + "[wait time=700][rp]\n";
    script += "[stop]\n";
    expectSamePictures(gameWithDemoAssets("timed", script), 240, 20, false, 3);
}

TEST_F(WindowFramesTest, RevealedCharactersShowAsTheyFadeIn)
{
    std::string script = kMessageSetUp;
    script += "[scetween mode=add type=in param=alpha diff=-255 time=260 delay=30]\n"
              "[scetween mode=add type=in param=left diff=-10 time=260 delay=30]\n"
              "[scetween mode=add type=out param=entirealpha diff=-255 time=200]\n"
              "一文字ずつ浮かび上がる文章を、窓と画像で比べる。[wait time=900][rp]\n"
              "二ページ目も同じように現れる。[stop]\n";
    expectSamePictures(gameWithDemoAssets("reveal", script), 150, 20, false, 10);
}

TEST_F(WindowFramesTest, ARuleTransitionShowsEveryStep)
{
    std::string script = "[lyc id=0bg file=image/bg/classroom.png]\n[flip]\n[wait time=100]\n"
                         "[lyc id=0bg file=image/bg/rooftop.png]\n[trans type=2 rule=image/rule/wipe.png "
                         "time=800 vague=48]\n"
                         "[wait time=1000]\n[stop]\n";
    expectSamePictures(gameWithDemoAssets("rule", script), 80, 20, false, 10);
}

TEST_F(WindowFramesTest, SkippingDrawsAtMostOncePerDisplayRefresh)
{
    std::string script = std::string("[skip allow=1 unread=1]\n") + kMessageSetUp;
    for (int page = 0; page < 400; ++page)
        script += "ページ " + std::to_string(page) + "[@][rp]\n";
    script += "[stop]\n";
    fs::path game = gameWithDemoAssets("skip", script);
    // Skipping frames run unpaced; here each takes one millisecond of the window's clock.
    uint32_t now = 1000;
    int64_t composed = 0;
    uint32_t skippedTime = 0;
    bool stillSkipping = false;
    int status = runApplication(arguments(game, 600, false), [&](const LaunchOptions& options) {
        CSteppedWindow window(options, CFps([&now] { return now; }, [&now](uint32_t ms) { now += ms; }));
        MainWindowResult result = window.open();
        if (result.status != MAIN_WINDOW_RAN || result.exitCode != 0)
            return result;
        uint32_t start = now;
        while (!window.isQuitPosted()) {
            // Once the script has allowed skipping.
            if (window.getSession()->getFrameCount() == 1)
                window.getSession()->getInterpreter().setCommandSkip(true, true);
            window.drainEvents();
            window.getFps().wait();
            window.updateFrame();
            window.drawFrame();
            ++now;
        }
        skippedTime = now - start;
        stillSkipping = window.getSession()->getInterpreter().isSkipping();
        composed = window.getComposedCount();
        window.close();
        return MainWindowResult { MAIN_WINDOW_RAN, 0 };
    });
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(stillSkipping) << "the pages ran out before the frames did";
    // At most one picture per display refresh (16 ms or longer), and the picture keeps
    // following the pages all the same.
    EXPECT_LE(composed, skippedTime / 16 + 2) << "drawn in " << skippedTime << " ms";
    EXPECT_GE(composed, skippedTime / 40) << "drawn in " << skippedTime << " ms";
}

TEST_F(WindowFramesTest, AStillPageIsNotComposedAgain)
{
    // Text and a click-wait mark that does not move: once the text has appeared, nothing
    // changes, and the window composes nothing until something does.
    std::string script = kMessageSetUp;
    script += "止まったページ。[wait time=200]\n[stop]\n";
    fs::path game = gameWithDemoAssets("still", script);
    std::vector<int64_t> composed;
    int status = runApplication(arguments(game, 120, false), [&](const LaunchOptions& options) {
        CSteppedWindow* stepped = nullptr;
        CFps clock(
            [&stepped] { return headlessFrameTime(stepped ? stepped->getSession()->getFrameCount() : 0); },
            [](uint32_t) {});
        CSteppedWindow window(options, clock);
        MainWindowResult result = window.open();
        if (result.status != MAIN_WINDOW_RAN || result.exitCode != 0)
            return result;
        stepped = &window;
        SDL_WarpMouseGlobal(0, 0);
        while (!window.isQuitPosted()) {
            window.drainEvents();
            window.getFps().wait();
            window.updateFrame();
            window.drawFrame();
            composed.push_back(window.getComposedCount());
        }
        window.close();
        return MainWindowResult { MAIN_WINDOW_RAN, 0 };
    });
    ASSERT_EQ(status, 0);
    ASSERT_GE(composed.size(), 100u);
    EXPECT_GE(composed[10], 1);
    EXPECT_EQ(composed.back(), composed[40]) << "a still page was composed again";
}

} // namespace
} // namespace velmora
