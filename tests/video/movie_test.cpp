// The full-window movie's volume mapping and letterboxing.
#include "video/movie_decoder.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

TEST(MovieVolume, MapsTheVideoVolumeToHundredthsOfADecibel)
{
    const std::pair<std::int32_t, std::int32_t> cases[] = { { 1000, 0 }, { 1500, 0 }, { 500, -602 },
        { 100, -2000 }, { 1, -6000 }, { 0, -10000 }, { -5, -10000 } };
    for (const auto& [volume, attenuation] : cases)
        EXPECT_EQ(videoVolumeToAttenuation(volume), attenuation) << volume;
}

TEST(MoviePlacement, KeepsTheAspectRatioWithBarsOnTheShortSides)
{
    struct Case {
        int width, height, areaWidth, areaHeight;
        MoviePlacement expected;
    };
    const Case cases[] = {
        { 640, 480, 1600, 900, { 200, 0, 1200, 900 } }, // 4:3 in 16:9: bars left and right
        { 1920, 1080, 800, 600, { 0, 75, 800, 450 } }, // 16:9 in 4:3: bars above and below
        { 320, 240, 800, 600, { 0, 0, 800, 600 } }, // same shape: the whole area
    };
    for (const Case& c : cases) {
        const MoviePlacement got = placeMovie(c.width, c.height, c.areaWidth, c.areaHeight);
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.top, c.expected.top);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

} // namespace
} // namespace velmora::test
