// -screenshot of the headless runner: the stage drawn in software and written as a PNG,
// compared exactly with golden pictures.
#include "render/png_loader.h"
#include "render/surface.h"
#include "support/game_runner.h"
#include "support/golden_image.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::fixtureGame;
using test::makeTempDir;
using test::runEngine;

// The headless run must succeed before anything is read; the written PNG is then decoded and its
// 64 by 48 size and X8R8G8B8 format are checked on their own, so a wrong size or format is
// reported as such rather than only as a mismatch against the golden picture.
TEST(HeadlessScreenshotTest, AnEmptyStageIsTheClearedBackBufferAtTheGamesSize)
{
    const std::filesystem::path shot = makeTempDir() / "shot.png";
    const test::RunResult result = runEngine(
        { "-game", fixtureGame("soft_empty").string(), "-headless", "-screenshot", shot.string() });
    ASSERT_EQ(result.exitCode, 0) << result.stderrText;
    const std::string bytes = test::readFile(shot);
    CSurface picture;
    CPng png;
    // decode returns false on success, as create does elsewhere; ASSERT stops the test so the size
    // checks never read an undecoded surface.
    ASSERT_FALSE(png.decode(picture, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(picture.getWidth(), 64);
    EXPECT_EQ(picture.getHeight(), 48);
    EXPECT_EQ(picture.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    EXPECT_TRUE(test::matchesGoldenImage(shot, test::goldenImagePath("render/soft", "empty_stage")));
}

TEST(HeadlessScreenshotTest, AFileThatCannotBeWrittenFailsTheRun)
{
    // The three folders are never created under the fresh temporary directory, so writing the file
    // must fail; the run is expected to exit with code 2 and name the -screenshot option in its
    // error text.
    const std::filesystem::path shot = makeTempDir() / "no" / "such" / "folder" / "shot.png";
    const test::RunResult result = runEngine(
        { "-game", fixtureGame("soft_empty").string(), "-headless", "-screenshot", shot.string() });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.stderrText.find("-screenshot"), std::string::npos) << result.stderrText;
}

} // namespace
} // namespace velmora
