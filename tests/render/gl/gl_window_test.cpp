// The window on the GPU compositor under Xvfb: it starts GL (and says so in the log), shows
// the picture the headless software screenshot shows within the rounding of the two, and
// -fsr brings back the software compositor. Skips when Xvfb cannot start here.
#include "render/surface.h"
#include "support/game_runner.h"
#include "support/picture_files.h"
#include "support/xvfb_server.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class GlWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { xvfb.start(0, "1280x720x24"); }
    static void TearDownTestSuite() { xvfb.stop(); }

    void SetUp() override
    {
        if (!xvfb.isReady())
            GTEST_SKIP() << "Xvfb could not start here";
    }

    static inline test::CXvfbServer xvfb;
};

bool logHas(const std::vector<std::string>& log, const std::string& start)
{
    return std::any_of(log.begin(), log.end(),
        [&](const std::string& line) { return line.find(start) != std::string::npos; });
}

TEST_F(GlWindowTest, TheGlWindowShowsWhatTheHeadlessScreenshotShows)
{
    // A gradient, a half-transparent spot, and a turned copy of the spot in add mode.
    fs::path game = test::makeTempDir("game");
    test::writeFile(game / "system.ini", "[WINDOWS]\nWIDTH=160\nHEIGHT=120\nNO_SAVE=1\n");
    test::writePicture(game / "bg.png", 160, 120, ISurface::PIXEL_X8R8G8B8,
        [](int x, int y) { return 0xFF000000u | std::uint32_t(x) << 16 | std::uint32_t(y * 2) << 8 | 200u; });
    test::writePicture(
        game / "spot.png", 40, 30, ISurface::PIXEL_A8R8G8B8, [](int, int) { return 0x80FF0000u; });
    test::writeFile(game / "main.iet",
        "[lyc id=bg file=bg.png]\n[lyc id=spot file=spot.png]\n[lyprop id=spot left=30 top=20]\n"
        "[lyc id=top file=spot.png]\n[lyprop id=top left=100 top=60 layermode=add]\n[flip]\n[@]\n");
    fs::path dir = test::makeTempDir("shots");
    test::RunResult headless = test::runEngine({ "-game", game.string(), "-headless", "-frames", "20",
        "-screenshot", (dir / "headless.png").string() });
    ASSERT_EQ(headless.exitCode, 0) << headless.stderrText;

    struct Case {
        const char* name;
        bool forceSoftware;
        const char* logLine;
        int tolerance; // the software rules truncate (>> 8) where GL rounds: one unit
    };
    for (const Case& c :
        { Case { "gl", false, "renderer: gl (OpenGL", 1 }, Case { "fsr", true, "renderer: soft", 0 } }) {
        std::vector<std::string> arguments = { "-game", game.string(), "-frames", "20", "-screenshot",
            (dir / (std::string(c.name) + ".png")).string(), "-log",
            (dir / (std::string(c.name) + ".log")).string(), "-debuglevel", "2" };
        if (c.forceSoftware)
            arguments.push_back("-fsr");
        test::RunResult windowed = test::runEngine(arguments);
        ASSERT_EQ(windowed.exitCode, 0) << c.name << ": " << windowed.stderrText;
        EXPECT_EQ(windowed.stderrText.find("headless"), std::string::npos) << windowed.stderrText;
        const std::vector<std::string> log = test::readLines(dir / (std::string(c.name) + ".log"));
        EXPECT_TRUE(logHas(log, c.logLine)) << c.name << ": no \"" << c.logLine << "\" in the log";
        if (!c.forceSoftware) {
            EXPECT_FALSE(logHas(log, "did not start")) << c.name;
        }

        int width = 0, height = 0, shownWidth = 0, shownHeight = 0;
        std::vector<std::uint32_t> expected = test::readPicture(dir / "headless.png", width, height);
        std::vector<std::uint32_t> shown
            = test::readPicture(dir / (std::string(c.name) + ".png"), shownWidth, shownHeight);
        ASSERT_EQ(width, 160);
        ASSERT_EQ(shownWidth, width) << c.name;
        ASSERT_EQ(shownHeight, height) << c.name;
        EXPECT_EQ(expected[5 * 160 + 5], 0x050AC8u); // the scene is there, not two blank pictures
        int worst = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(
                    worst, std::abs(int((shown[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

} // namespace
} // namespace velmora
