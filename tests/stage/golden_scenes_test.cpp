// Whole-stage pictures of the software compositor, compared exactly with golden PNGs
// (VELMORA_UPDATE_GOLDEN=1 rewrites them): alpha images, rotation, nesting, blend modes and
// a frame in the middle of a rule transition.
#include "stage/layertags_run.h"
#include "support/golden_image.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// A PNG whose pixels come from argbAt(x, y).
std::string patternPng(int width, int height, const std::function<std::uint32_t(int, int)>& argbAt)
{
    // An A8R8G8B8 surface; create returns false on success.
    CSurface surface;
    EXPECT_FALSE(surface.create(width, height, ISurface::PIXEL_A8R8G8B8, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = argbAt(x, y);
            // getLine gives the start of row y, and each pixel takes 4 bytes.
            std::uint8_t* pixel = surface.getLine(y) + x * 4;
            // The low byte goes first, so the bytes in memory are blue, green, red, alpha.
            for (int i = 0; i < 4; ++i)
                pixel[i] = static_cast<std::uint8_t>(argb >> (8 * i));
        }
    CPng png;
    CPng::COutputBuffer output;
    EXPECT_FALSE(png.savePng(surface, output, -1));
    return std::string(reinterpret_cast<const char*>(output.data()), output.size());
}

// Alpha falling off from the left, and a colour wash from top to bottom.
std::string fadingPng()
{
    // Alpha runs from 255 at x 0 down to 25 at x 23, green rises by 10 a row to 230, and red and
    // blue stay fixed. No channel leaves 0..255.
    return patternPng(24, 24, [](int x, int y) {
        return (std::uint32_t(255 - x * 10) << 24) | 0xE00000u | (std::uint32_t(y * 10) << 8) | 0x20u;
    });
}

// Hue bands across and brightness down: a background every blend mode shows on.
std::string backdropPng()
{
    // Red rises 4 a column to 252, green 5 a row to 235, and blue falls 3 a column from 255 to 66.
    // The backdrop is fully opaque.
    return patternPng(64, 48, [](int x, int y) {
        return 0xFF000000u | (std::uint32_t(x * 4) << 16) | (std::uint32_t(y * 5) << 8)
            | std::uint32_t(255 - x * 3);
    });
}

// name selects both the golden file and the gtest instance name; frames is handed to the runner.
struct SceneCase {
    const char* name;
    const char* script;
    int frames;
};

class GoldenSceneTest : public ::testing::TestWithParam<SceneCase> { };

// Runs the scene, encodes the screenshot as PNG, writes it to a temporary file and compares that
// file exactly with the golden one.
TEST_P(GoldenSceneTest, MatchesTheGoldenPicture)
{
    const SceneCase& c = GetParam();
    // A fresh temporary directory per run keeps the cases from overwriting each other's shot.
    const std::filesystem::path shot = makeTempDir() / "shot.png";
    TagRun run = runTagScript(c.script,
        TagRunOptions().frames(c.frames).screenshot().files({ { "fading.png", fadingPng() },
            { "backdrop.png", backdropPng() }, { "ramp.png", grayRampPng(64, 48) } }));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.stderrText;
    ASSERT_TRUE(run.screenshot);
    CPng png;
    CPng::COutputBuffer output;
    ASSERT_FALSE(png.savePng(*run.screenshot, output, -1));
    writeFile(shot, std::string(reinterpret_cast<const char*>(output.data()), output.size()));
    EXPECT_TRUE(matchesGoldenImage(shot, goldenImagePath("stage", c.name)));
}

// In rule_midway, ramp.png is the rule image and the trans lasts 1000 ms. It is the only case that
// asks for frames (31), so its picture is taken while the trans is still running.
INSTANTIATE_TEST_SUITE_P(Scenes, GoldenSceneTest,
    ::testing::Values(
        SceneCase { "alpha_images",
            "[lyc id=0 width=64 height=48 color=ff204060]\n"
            "[lyc id=1 file=fading.png][lyprop id=1 left=6 top=4]\n"
            "[lyc id=2 file=fading.png][lyprop id=2 left=22 top=16 alpha=160]\n"
            "[lyc id=3 width=20 height=10 color=8000ff00][lyprop id=3 left=38 top=30]\n[flip]\n",
            0 },
        SceneCase { "rotated_nested",
            "[lyc id=0 width=64 height=48 color=ff101010]\n"
            "[lyc id=box.a width=16 height=12 color=ffff8000]\n"
            "[lyc id=box.inner.b file=fading.png][lyprop id=box.inner.b left=8 top=6]\n"
            "[lyc id=box.inner.c width=10 height=10 color=ff00c0ff][lyprop id=box.inner.c left=-6 top=10]\n"
            "[lyprop id=box.inner alpha=128 left=4]\n"
            "[lyprop id=box left=30 top=8 rotate=30 xscale=120]\n"
            "[lyc id=spin width=12 height=6 color=ffffffff][lyprop id=spin left=4 top=34 "
            "rotate=-45]\n[flip]\n",
            0 },
        SceneCase { "blend_modes",
            "[lyc id=0 file=backdrop.png]\n"
            "[lyc id=1 width=20 height=40 color=ff606060][lyprop id=1 left=2 top=4 layermode=add]\n"
            "[lyc id=2 width=20 height=40 color=ff80ff40][lyprop id=2 left=22 top=4 layermode=multiply]\n"
            "[lyc id=3 file=fading.png][lyprop id=3 left=40 top=12 layermode=screen]\n"
            "[lyc id=4 width=12 height=8 color=c0ffffff][lyprop id=4 left=14 top=36 layermode=add]\n[flip]\n",
            0 },
        SceneCase { "rule_midway",
            "[lyc id=0 file=backdrop.png]\n[flip]\n"
            "[lyc id=0 width=64 height=48 color=ffc02020]\n[lyc id=1 file=fading.png]\n"
            "[trans type=2 rule=ramp.png vague=24 time=1000]\n",
            31 }),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

} // namespace
} // namespace velmora::test
