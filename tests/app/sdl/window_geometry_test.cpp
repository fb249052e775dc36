// Window placement and fitting, the stage transform with bars or SideCut, fixed aspect.
#include "app/window_geometry.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Compares every field, so EXPECT_TRUE(a == b) below fails on any differing edge or size of a bar;
// ordinary lookup finds it because the tests share this anonymous namespace.
bool operator==(const BarRect& a, const BarRect& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// placeWindow returns true on failure. In the first case the outer window is 800 + 16 by 600 + 39,
// so the centred position is (1920 - 816) / 2 = 552 and (1080 - 639) / 2 = 220 after integer
// division. A zero client size takes the whole screen. 1350 x 729 plus the frame is exactly 1366 x
// 768, so it fits at (0, 0), while 1366 x 768 plus the frame does not.
TEST(WindowGeometryTest, PlacesACentredWindowWhenItFits)
{
    struct Case {
        int x, y, width, height;
        ScreenFrame screen;
        bool fails;
        WindowPlacement expected;
    };
    const Case cases[] = {
        { kCentredPosition, kCentredPosition, 800, 600, { 1920, 1080, 16, 39 }, false,
            { 552, 220, 800, 600 } },
        { 10, kCentredPosition, 800, 600, { 1920, 1080, 16, 39 }, false, { 10, 220, 800, 600 } },
        { kCentredPosition, kCentredPosition, 0, 0, { 1366, 768, 0, 0 }, false, { 0, 0, 1366, 768 } },
        // The outer size, not the client size, must fit.
        { kCentredPosition, kCentredPosition, 1366, 768, { 1366, 768, 16, 39 }, true, {} },
        { kCentredPosition, kCentredPosition, 1920, 1080, { 1366, 768, 16, 39 }, true, {} },
        { kCentredPosition, kCentredPosition, 1350, 729, { 1366, 768, 16, 39 }, false, { 0, 0, 1350, 729 } },
    };
    for (const Case& c : cases) {
        WindowPlacement p;
        bool failed = placeWindow(c.x, c.y, c.width, c.height, c.screen, p);
        // ASSERT stops at the first case whose success or failure is wrong, and the size printed
        // identifies that case.
        ASSERT_EQ(failed, c.fails) << c.width << "x" << c.height;
        // The placement is compared only on success, since a failed call is not expected to fill
        // p.
        if (failed)
            continue;
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.clientWidth, c.expected.clientWidth);
        EXPECT_EQ(p.clientHeight, c.expected.clientHeight);
    }
}

// In the first case the room inside the frame is 1350 x 729, and 729 high at 16:9 gives 1296 wide.
// The expected x of 35 equals (1366 - 1296) / 2. In the portrait case the room is 752 wide, 4:3
// gives 564 high, and (1366 - 564) / 2 = 401.
TEST(WindowGeometryTest, FitsAnOversizedClientAreaKeepingItsAspect)
{
    struct Case {
        int width, height;
        ScreenFrame screen;
        WindowPlacement expected;
    };
    const Case cases[] = {
        // 16:9 on a 1366 x 768 screen minus the frame: height-limited, centred horizontally.
        { 1920, 1080, { 1366, 768, 16, 39 }, { 35, 0, 1296, 729 } },
        // 4:3 on a portrait screen: width-limited, centred vertically.
        { 1600, 1200, { 768, 1366, 16, 39 }, { 0, 401, 752, 564 } },
        // Borderless on a screen of the same aspect fills it.
        { 3840, 2160, { 1920, 1080, 0, 0 }, { 0, 0, 1920, 1080 } },
    };
    for (const Case& c : cases) {
        WindowPlacement p = fitWindowToScreen(c.width, c.height, c.screen);
        EXPECT_EQ(p.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_EQ(p.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(p.clientWidth, c.expected.clientWidth) << c.width << "x" << c.height;
        EXPECT_EQ(p.clientHeight, c.expected.clientHeight) << c.width << "x" << c.height;
        // The fitted window is then placeable.
        WindowPlacement placed;
        // The fitted size, at the fitted position, must pass placeWindow on the same screen. For
        // example, 35 + 1296 + 16 = 1347 ≤ 1366 and 0 + 729 + 39 = 768.
        EXPECT_FALSE(placeWindow(p.x, p.y, p.clientWidth, p.clientHeight, c.screen, placed));
    }
}

// In 1280 x 720, an 800 x 600 stage is fitted by min(1.6, 1.2) = 1.2, giving 960 x 720 with
// 160-pixel bars on each side. SideCut uses max = 1.6 instead, giving 1280 x 960 shifted up by
// (720 - 960) / 2 = -120. In 800 x 800, SideCut uses 800 / 600, and the resulting 1066.67 width
// gives offsetX -133.333. Equal sizes are the identity whether or not SideCut is set.
TEST(WindowGeometryTest, StageTransformLetterboxesOrCutsTheSides)
{
    struct Case {
        int backWidth, backHeight, stageWidth, stageHeight;
        bool sideCut;
        float scale, offsetX, offsetY;
        bool identity, bars;
        BarRect first, second;
    };
    const Case cases[] = {
        { 800, 600, 800, 600, false, 1.0f, 0, 0, true, false, {}, {} },
        { 800, 600, 800, 600, true, 1.0f, 0, 0, true, false, {}, {} },
        { 1280, 720, 800, 600, false, 1.2f, 160, 0, false, true, { 0, 0, 160, 720 }, { 1120, 0, 160, 720 } },
        { 1280, 720, 800, 600, true, 1.6f, 0, -120, false, false, {}, {} },
        { 800, 800, 800, 600, false, 1.0f, 0, 100, false, true, { 0, 0, 800, 100 }, { 0, 700, 800, 100 } },
        { 800, 800, 800, 600, true, 800.0f / 600, -133.333f, 0, false, false, {}, {} },
        // Same aspect, other size: scaled without bars.
        { 1600, 1200, 800, 600, false, 2.0f, 0, 0, false, false, {}, {} },
    };
    for (const Case& c : cases) {
        StageTransform t
            = computeStageTransform(c.backWidth, c.backHeight, c.stageWidth, c.stageHeight, c.sideCut);
        SCOPED_TRACE(testing::Message() << c.stageWidth << "x" << c.stageHeight << " in " << c.backWidth
                                        << "x" << c.backHeight << (c.sideCut ? " sidecut" : ""));
        EXPECT_FLOAT_EQ(t.scale, c.scale);
        // Offsets are compared within 1e-3 because SideCut can give fractional offsets such as
        // -133.333.
        EXPECT_NEAR(t.offsetX, c.offsetX, 1e-3);
        EXPECT_NEAR(t.offsetY, c.offsetY, 1e-3);
        EXPECT_EQ(t.identity, c.identity);
        EXPECT_EQ(t.bars, c.bars);
        // Bar rectangles are checked only when bars are expected, because their contents are not
        // specified otherwise.
        if (c.bars) {
            EXPECT_TRUE(t.firstBar == c.first);
            EXPECT_TRUE(t.secondBar == c.second);
        }
    }
}

TEST(WindowGeometryTest, InputTransformReadsClientPointsInStagePixels)
{
    StageTransform t = computeStageTransform(1280, 720, 800, 600, false);
    struct Case {
        float clientX, clientY, stageX, stageY;
    };
    for (const Case& c : { Case { 160, 0, 0, 0 }, Case { 640, 360, 400, 300 }, Case { 1120, 720, 800, 600 },
             Case { 0, 0, -133.333f, 0 } }) {
        // With scale 1.2 and offsetX 160, client x 640 maps to (640 - 160) / 1.2 = 400. Client x
        // 0, inside the left bar, maps to -133.333, so points in a bar give stage coordinates
        // outside the stage rather than being clamped.
        EXPECT_NEAR((c.clientX - t.offsetX) * t.inputScale(), c.stageX, 1e-3);
        EXPECT_NEAR((c.clientY - t.offsetY) * t.inputScale(), c.stageY, 1e-3);
    }
    StageTransform cut = computeStageTransform(1280, 720, 800, 600, true);
    EXPECT_NEAR((640 - cut.offsetX) * cut.inputScale(), 400, 1e-3);
    // SideCut's offsetY is -120 at scale 1.6, so client row 0 reads as (0 + 120) / 1.6 = 75.
    EXPECT_NEAR((0 - cut.offsetY) * cut.inputScale(), 75, 1e-3); // the top 75 stage rows are cut
}

// A zero width or height on either side, or a negative one, yields the identity with scale 1
// instead of dividing by zero.
TEST(WindowGeometryTest, DegenerateSizesGiveTheIdentity)
{
    for (auto [bw, bh, sw, sh] : { std::tuple { 0, 600, 800, 600 }, { 800, 0, 800, 600 },
             { 800, 600, 0, 600 }, { 800, 600, 800, -1 } }) {
        StageTransform t = computeStageTransform(bw, bh, sw, sh, false);
        EXPECT_TRUE(t.identity);
        EXPECT_EQ(t.scale, 1.0f);
    }
}

// With aspect 4:3, the changed dimension drives the other. A height of 750 gives a width of 750 ×
// 4 / 3 = 1000. When both dimensions change, the previous driver decides: under ASPECT_HEIGHT, 700
// gives 933.33, stored as 933. A width of 1 would give a height of 0.75, which is held at 1.
TEST(WindowGeometryTest, FixedAspectFollowsTheDimensionThatChanged)
{
    struct Case {
        int oldWidth, oldHeight, newWidth, newHeight;
        ASPECT_DRIVER driverBefore;
        int expectedWidth, expectedHeight;
        ASPECT_DRIVER driverAfter;
    };
    const float aspect = 800.0f / 600;
    const Case cases[] = {
        { 800, 600, 800, 750, ASPECT_NONE, 1000, 750, ASPECT_HEIGHT }, // bottom edge
        { 800, 600, 1000, 600, ASPECT_NONE, 1000, 750, ASPECT_WIDTH }, // right edge
        { 800, 600, 1000, 700, ASPECT_HEIGHT, 933, 700, ASPECT_HEIGHT }, // corner after a vertical change
        { 800, 600, 1000, 700, ASPECT_WIDTH, 1000, 750, ASPECT_WIDTH }, // corner after a horizontal change
        { 800, 600, 800, 600, ASPECT_WIDTH, 800, 600, ASPECT_WIDTH }, // nothing changed
        { 800, 600, 1, 600, ASPECT_NONE, 1, 1, ASPECT_WIDTH }, // never below one pixel
    };
    for (const Case& c : cases) {
        int w = c.newWidth;
        int h = c.newHeight;
        ASPECT_DRIVER driver = c.driverBefore;
        // w, h and driver are in-out arguments: the new size is corrected in place, and the driver
        // is updated to say which edge led.
        correctAspect(c.oldWidth, c.oldHeight, w, h, aspect, driver);
        EXPECT_EQ(w, c.expectedWidth) << c.newWidth << "x" << c.newHeight;
        EXPECT_EQ(h, c.expectedHeight) << c.newWidth << "x" << c.newHeight;
        EXPECT_EQ(driver, c.driverAfter) << c.newWidth << "x" << c.newHeight;
    }
}

} // namespace
} // namespace velmora
