// The window shows every frame the engine computes: played with no input at all, the window's
// picture equals the headless picture of the same frame, at many points of a play. Both runs
// go through the real start-up; the window is stepped on the headless frame clock so that
// frame k of each run is the same moment of game time. The software window plays in this
// process, the GL window in velmora-window-player. Skips when Xvfb cannot start here.
#include "app/game_session.h"
#include "app/headless_runner.h"
#include "app/sdl/main_window.h"
#include "app/sdl/window_player.h"
#include "app/stage_borders.h"
#include "app/startup.h"
#include "app/window_geometry.h"
#include "input/input_script.h"
#include "render/surface.h"
#include "script/velmora.h"
#include "support/game_runner.h"
#include "support/picture_files.h"
#include "support/xvfb_server.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Picture = test::WindowPicture;
using test::pictureOf;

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

int channelDistance(std::uint32_t a, std::uint32_t b)
{
    int worst = 0;
    for (int shift : { 0, 8, 16 })
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

// The largest difference of one channel between two pictures of the same size.
int worstChannel(const Picture& a, const Picture& b)
{
    int worst = 0;
    for (std::size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        worst = std::max(worst, channelDistance(a.rgb[i], b.rgb[i]));
    return worst;
}

bool logHas(const std::vector<std::string>& log, const std::string& text)
{
    return std::any_of(log.begin(), log.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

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
    static std::map<int64_t, Picture> playWindowed(
        const fs::path& game, int frames, const std::set<int64_t>& points, const test::WindowPlay& play)
    {
        test::WindowPlayResult played = test::playWindow(arguments(game, frames, false), points, play);
        EXPECT_EQ(played.failure, "");
        EXPECT_EQ(played.status, 0) << "the windowed run failed";
        return played.pictures;
    }

    // The same play in the GL window, in velmora-window-player. Empty with skip set when
    // the window could not make a GL context here (the engine's log line says why).
    static std::map<int64_t, Picture> playGlWindow(const fs::path& game, int frames,
        const std::set<int64_t>& points, const test::WindowPlay& play, std::string& skip)
    {
        fs::path dir = test::makeTempDir("gl");
        std::string list;
        for (int64_t frame : points)
            list += (list.empty() ? "" : ",") + std::to_string(frame);
        std::vector<std::string> words = { dir.string(), list };
        if (play.autoMode)
            words.push_back("auto");
        if (play.fullScreen)
            words.push_back("fullscreen");
        for (const test::WindowChange& change : play.changes)
            words.push_back(test::describeWindowChange(change));
        words.insert(words.end(),
            { "--", "-game", game.string(), "-frames", std::to_string(frames), "-log",
                (dir / "engine.log").string(), "-debuglevel", "2" });
        test::RunResult run = test::runProgram(VELMORA_WINDOW_PLAYER, words);
        const std::vector<std::string> log = test::readLines(dir / "engine.log");
        if (!logHas(log, "renderer: gl (")) {
            for (const std::string& line : log)
                if (line.find("renderer: gl did not start") != std::string::npos)
                    skip = line;
            EXPECT_FALSE(skip.empty()) << "no line for the gl renderer in the log: " << run.stderrText;
            return {};
        }
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        std::map<int64_t, Picture> pictures;
        for (int64_t frame : points) {
            fs::path file = dir / ("frame_" + std::to_string(frame) + ".png");
            if (!fs::exists(file))
                continue;
            Picture picture;
            picture.rgb = test::readPicture(file, picture.width, picture.height);
            pictures[frame] = std::move(picture);
        }
        return pictures;
    }

    // Plays the game both ways and compares every point pixel for pixel; the pictures of
    // consecutive points must also differ now and then, so a frozen window cannot pass.
    static void expectSamePictures(
        const fs::path& game, int frames, int count, bool autoMode, int minDistinct)
    {
        std::set<int64_t> points = spreadPoints(frames - 2, count);
        std::map<int64_t, Picture> expected = playHeadless(game, frames, points, autoMode);
        test::WindowPlay play;
        play.autoMode = autoMode;
        std::map<int64_t, Picture> shown = playWindowed(game, frames, points, play);
        comparePictures(points, expected, shown, 0, minDistinct);
    }

    // The same in the GL window (no -fsr). The software rules scale by 256 and truncate where
    // GL weighs by alpha / 255 and rounds: worked out over every byte, they stray up to 2 from the
    // exact blend for a picture weighted once by alpha (the message window over the stage) and
    // up to 4 for one weighted twice (characters fading in with alpha of their own); the GL
    // blender rounds its two products apart (Mesa does), one more. So every channel within 5
    // (the plays here reach 4); a misplaced, smeared or stale picture shows far beyond that.
    static void expectSameGlPictures(
        const fs::path& game, int frames, int count, bool autoMode, int minDistinct)
    {
        std::set<int64_t> points = spreadPoints(frames - 2, count);
        test::WindowPlay play;
        play.autoMode = autoMode;
        std::string skip;
        std::map<int64_t, Picture> shown = playGlWindow(game, frames, points, play, skip);
        if (!skip.empty())
            GTEST_SKIP() << "the window cannot make a GL context here: " << skip;
        std::map<int64_t, Picture> expected = playHeadless(game, frames, points, autoMode);
        comparePictures(points, expected, shown, 5, minDistinct);
    }

    static void comparePictures(const std::set<int64_t>& points, std::map<int64_t, Picture>& expected,
        std::map<int64_t, Picture>& shown, int tolerance, int minDistinct)
    {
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
                differing += channelDistance(want.rgb[i], got.rgb[i]) > tolerance;
            EXPECT_EQ(differing, 0u)
                << "frame " << frame
                << ": the window shows another picture than the headless run (worst channel "
                << worstChannel(want, got) << " off)";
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

// The demo from its story on (the title waits for a click).
fs::path demoFromTheStory()
{
    fs::path game = test::makeTempDir("demo");
    for (const fs::directory_entry& entry : fs::directory_iterator(demoFolder())) {
        if (entry.path().filename() != "main.iet")
            fs::create_symlink(entry.path(), game / entry.path().filename());
    }
    std::string main = test::readFile(demoFolder() / "main.iet");
    size_t jump = main.find("[jump file=title.iet]");
    EXPECT_NE(jump, std::string::npos);
    if (jump != std::string::npos)
        main.replace(jump, std::string("[jump file=title.iet]").size(), "[jump file=story.iet]");
    test::writeFile(game / "main.iet", main);
    return game;
}

fs::path timedPagesGame()
{
    std::string script = kMessageSetUp;
    for (const char* page :
        { "一ページ目。時間がたつと次のページになる。", "二ページ目。だれもクリックしない。",
            "三ページ目。窓は毎回描き直す。", "四ページ目。おしまい。" })
        script += std::string(page) + "[wait time=700][rp]\n";
    script += "[stop]\n";
    return gameWithDemoAssets("timed", script);
}

fs::path revealGame()
{
    std::string script = kMessageSetUp;
    script += "[scetween mode=add type=in param=alpha diff=-255 time=260 delay=30]\n"
              "[scetween mode=add type=in param=left diff=-10 time=260 delay=30]\n"
              "[scetween mode=add type=out param=entirealpha diff=-255 time=200]\n"
              "一文字ずつ浮かび上がる文章を、窓と画像で比べる。[wait time=900][rp]\n"
              "二ページ目も同じように現れる。[stop]\n";
    return gameWithDemoAssets("reveal", script);
}

fs::path ruleTransitionGame()
{
    std::string script = "[lyc id=0bg file=image/bg/classroom.png]\n[flip]\n[wait time=100]\n"
                         "[lyc id=0bg file=image/bg/rooftop.png]\n[trans type=2 rule=image/rule/wipe.png "
                         "time=800 vague=48]\n"
                         "[wait time=1000]\n[stop]\n";
    return gameWithDemoAssets("rule", script);
}

TEST_F(WindowFramesTest, TheDemoInAutoModeShowsEveryFrameWithoutInput)
{
    expectSamePictures(demoFromTheStory(), 3000, 24, true, 12);
}

TEST_F(WindowFramesTest, TimedTextPagesShowAsTheyChange)
{
    expectSamePictures(timedPagesGame(), 240, 20, false, 3);
}

TEST_F(WindowFramesTest, RevealedCharactersShowAsTheyFadeIn)
{
    expectSamePictures(revealGame(), 150, 20, false, 10);
}

TEST_F(WindowFramesTest, ARuleTransitionShowsEveryStep)
{
    expectSamePictures(ruleTransitionGame(), 80, 20, false, 10);
}

TEST_F(WindowFramesTest, TheGlWindowShowsTheSameFramesWithinRounding)
{
    // The plays above, through the GPU compositor in the window.
    struct Scene {
        const char* name;
        std::function<fs::path()> game;
        int frames;
        int count;
        bool autoMode;
        int minDistinct;
    };
    const Scene scenes[] = {
        { "rule transition", ruleTransitionGame, 80, 20, false, 10 },
        { "revealed characters", revealGame, 150, 20, false, 10 },
        { "timed pages", timedPagesGame, 240, 20, false, 3 },
        { "demo in auto mode", demoFromTheStory, 3000, 24, true, 12 },
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        expectSameGlPictures(scene.game(), scene.frames, scene.count, scene.autoMode, scene.minDistinct);
        if (IsSkipped())
            return;
    }
}

// An 800 x 600 stage (a gradient) with a side picture: blue with a green pixel and a
// half-transparent red one over the bars' black.
fs::path sidePictureGame()
{
    fs::path game = test::makeTempDir("bars");
    test::writeFile(game / "system.ini",
        "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nSIDE_PICTURE=side.png\nRESIZABLE=1\nNO_SAVE=1\n");
    test::writePicture(game / "side.png", 3, 2, ISurface::PIXEL_A8R8G8B8, [](int x, int y) {
        return x == 1 && y == 0 ? 0xFF00FF00u : x == 2 && y == 1 ? 0x80FF0000u : 0xFF0000FFu;
    });
    test::writePicture(game / "bg.png", 800, 600, ISurface::PIXEL_X8R8G8B8,
        [](int x, int y) { return 0xFF000000u | std::uint32_t(x % 256) << 8 | std::uint32_t(y % 256); });
    test::writeFile(game / "main.iet", "[lyc id=bg file=bg.png]\n[flip]\n[stop]\n");
    return game;
}

TEST_F(WindowFramesTest, TheGlWindowTilesTheSidePictureIntoTheBarsAsTheSoftwareWindowDoes)
{
    // Full screen on 1920 x 1080: the stage scaled 1.8 between bars 240 wide.
    fs::path game = sidePictureGame();
    const std::set<int64_t> points = { 8 };
    test::WindowPlay play;
    play.fullScreen = true;
    std::string skip;
    std::map<int64_t, Picture> gl = playGlWindow(game, 12, points, play, skip);
    if (!skip.empty())
        GTEST_SKIP() << "the window cannot make a GL context here: " << skip;
    std::map<int64_t, Picture> soft = playWindowed(game, 12, points, play);
    ASSERT_EQ(gl.count(8), 1u);
    ASSERT_EQ(soft.count(8), 1u);
    const Picture& shown = gl[8];
    const Picture& expected = soft[8];
    ASSERT_EQ(expected.width, 1920);
    ASSERT_EQ(expected.height, 1080);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    auto at = [](const Picture& p, int x, int y) {
        return p.rgb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
    };
    // The software window's bars hold the tiled picture (not plain black) ...
    EXPECT_EQ(at(expected, 0, 0), 0x0000FFu);
    EXPECT_EQ(at(expected, 1, 0), 0x00FF00u);
    EXPECT_EQ(at(expected, 2, 1), 0x800000u);
    EXPECT_EQ(at(expected, 1681, 0), 0x00FF00u);
    // ... and the GL window's bars hold the same, every pixel of both bars.
    int worst = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x : { 0, 1680 })
            for (int dx = 0; dx < 240; ++dx)
                worst = std::max(worst, channelDistance(at(shown, x + dx, y), at(expected, x + dx, y)));
    EXPECT_LE(worst, 1);
    // The stage lies between them, scaled: its middle shows the picture, not a bar.
    EXPECT_NE(at(shown, 960, 540), 0x0000FFu);
    EXPECT_LE(channelDistance(at(shown, 960, 540), at(expected, 960, 540)), 2);
}

// The GL window follows every change of its size as the software window does: into full
// screen after it has shown frames, out of it again, and resized by hand (wider than the
// stage, which then sits unscaled between bars 100 wide). Both read back the whole client
// area; unscaled, every pixel agrees.
TEST_F(WindowFramesTest, TheGlWindowShowsTheWholePictureAfterEachChangeOfSize)
{
    fs::path game = sidePictureGame();
    const std::set<int64_t> points = { 4, 12, 20, 28 };
    test::WindowPlay play;
    play.changes = { { 8, true, 0, 0 }, { 16, true, 0, 0 }, { 24, false, 1000, 600 } };
    std::string skip;
    std::map<int64_t, Picture> gl = playGlWindow(game, 32, points, play, skip);
    if (!skip.empty())
        GTEST_SKIP() << "the window cannot make a GL context here: " << skip;
    std::map<int64_t, Picture> soft = playWindowed(game, 32, points, play);
    struct Point {
        int64_t frame;
        const char* when;
        int width;
        int height;
    };
    const Point expectations[] = {
        { 4, "windowed", 800, 600 },
        { 12, "full screen", 1920, 1080 },
        { 20, "windowed again", 800, 600 },
        { 28, "resized", 1000, 600 },
    };
    for (const Point& point : expectations) {
        SCOPED_TRACE(point.when);
        ASSERT_EQ(gl.count(point.frame), 1u);
        ASSERT_EQ(soft.count(point.frame), 1u);
        const Picture& shown = gl[point.frame];
        const Picture& expected = soft[point.frame];
        ASSERT_EQ(expected.width, point.width);
        ASSERT_EQ(expected.height, point.height);
        ASSERT_EQ(shown.width, point.width);
        ASSERT_EQ(shown.height, point.height);
        auto at = [](const Picture& p, int x, int y) {
            return p.rgb[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
        };
        if (point.width == 1920) {
            // Scaled 1.8, GL filters where the software window picks pixels: the bars agree
            // exactly, the stage's middle closely, and the far corner is the far bar.
            EXPECT_EQ(at(shown, 0, 0), 0x0000FFu);
            EXPECT_EQ(at(shown, 1681, 0), 0x00FF00u);
            EXPECT_EQ(at(shown, 1919, 1079), at(expected, 1919, 1079));
            EXPECT_LE(channelDistance(at(shown, 960, 540), at(expected, 960, 540)), 2);
            continue;
        }
        EXPECT_LE(worstChannel(shown, expected), 1);
    }
    // The resized window shows the stage unscaled between the tiled bars.
    const Picture& resized = gl[28];
    EXPECT_EQ(resized.rgb[1], 0x00FF00u);
    EXPECT_EQ(resized.rgb[100], 0x000000u);
    EXPECT_EQ(resized.rgb[100 + 77], 0x004D00u);
    EXPECT_EQ(resized.rgb[900 + 1], 0x00FF00u);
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
