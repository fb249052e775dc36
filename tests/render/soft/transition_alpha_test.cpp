// The rule-transition table and the transition-alpha surface made from a mask.
#include "render/soft/transition_alpha.h"
#include "render/surface.h"

#include <climits>
#include <gtest/gtest.h>
#include <vector>

namespace velmora {
namespace {

struct TableCase {
    // vague is the width of the ramp and step is where it sits; both come from scripts and may be
    // any 32-bit value.
    std::int32_t vague;
    std::int32_t step;
    int t;
    int expected;
};

class TransitionTableTest : public ::testing::TestWithParam<TableCase> { };

TEST_P(TransitionTableTest, MapsTheMaskByte)
{
    const TableCase& c = GetParam();
    // The table has one entry per mask byte t, and t is the index.
    EXPECT_EQ(makeTransitionAlphaTable(c.vague, c.step)[std::size_t(c.t)], c.expected)
        << "vague " << c.vague << " step " << c.step << " t " << c.t;
}

// The table falls from 255 at step - vague to 0 at step + vague, about two per unit: 127 gives 130
// and 129 gives 126; bytes below the ramp stay at 255 and bytes above it at 0.
INSTANTIATE_TEST_SUITE_P(Vague64Step128, TransitionTableTest,
    ::testing::Values(TableCase { 64, 128, 64, 255 }, TableCase { 64, 128, 65, 254 },
        TableCase { 64, 128, 127, 130 }, TableCase { 64, 128, 128, 128 }, TableCase { 64, 128, 129, 126 },
        TableCase { 64, 128, 191, 2 }, TableCase { 64, 128, 192, 0 }, TableCase { 64, 128, 0, 255 },
        TableCase { 64, 128, 255, 0 }));

// vague 0 used to divide by zero: it is a hard threshold, t <= step fully shown.
INSTANTIATE_TEST_SUITE_P(HardThreshold, TransitionTableTest,
    ::testing::Values(TableCase { 0, 128, 127, 255 }, TableCase { 0, 128, 128, 255 },
        TableCase { 0, 128, 129, 0 }, TableCase { 0, 0, 0, 255 }, TableCase { 0, 0, 1, 0 },
        TableCase { 0, 255, 255, 255 }));

// Script values that would overflow step + vague in 32 bits.
INSTANTIATE_TEST_SUITE_P(ExtremeValues, TransitionTableTest,
    ::testing::Values(TableCase { INT32_MAX, INT32_MAX, 255, 255 }, TableCase { INT32_MAX, INT32_MIN, 0, 0 },
        TableCase { 1, INT32_MIN, 0, 0 }, TableCase { 1, INT32_MAX, 255, 255 }));

TEST(TransitionTableTest, NeverRisesWithTheMaskByte)
{
    // For any positive vague, including steps below 0 and above 255, no entry may exceed the one
    // before it, so a larger mask byte never shows more.
    for (std::int32_t vague : { 1, 2, 3, 17, 64, 200, 1000 })
        for (std::int32_t step : { -50, 0, 100, 128, 255, 400 }) {
            const TransitionAlphaTable table = makeTransitionAlphaTable(vague, step);
            for (int t = 1; t < 256; ++t)
                ASSERT_LE(table[std::size_t(t)], table[std::size_t(t - 1)])
                    << vague << " " << step << " " << t;
        }
}

TEST(TransitionAlphaSurfaceTest, MapsEveryMaskByteAndRemakesOnlyWhenTheSizeDiffers)
{
    CSurface mask;
    ASSERT_FALSE(mask.create(3, 2, ISurface::PIXEL_A8, 0));
    // With vague 64 and step 128 these bytes map to 255, 255, 128, 126, 0 and 0.
    const std::uint8_t bytes[6] = { 0, 64, 128, 129, 192, 255 };
    for (int i = 0; i < 6; ++i)
        mask.getLine(i / 3)[i % 3] = bytes[i];
    CSurface out;
    ASSERT_FALSE(makeTransitionAlpha(mask, 64, 128, out));
    EXPECT_EQ(out.getPixelBits(), ISurface::PIXEL_A8);
    const int expected[6] = { 255, 255, 128, 126, 0, 0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out.getPixel(i % 3, i / 3), expected[i]) << i;
    std::uint8_t* firstRow = out.getLine(0);
    // The output already has the mask's size and format, so it is refilled in place; the unchanged
    // line pointer proves no new buffer was made.
    ASSERT_FALSE(makeTransitionAlpha(mask, 0, 128, out));
    EXPECT_EQ(out.getLine(0), firstRow);
    // With vague 0 and step 128, byte 128 is at the step and fully shown, and 129 is past it and
    // hidden.
    EXPECT_EQ(out.getPixel(2, 0), 255);
    EXPECT_EQ(out.getPixel(0, 1), 0);
}

// Rows are worked out sixteen bytes at a time where the arithmetic can be shown to give the
// table's bytes: every byte of every row must still be the table's, tails included.
TEST(TransitionAlphaSurfaceTest, EveryMaskByteGivesTheTableValueForAnyVagueAndStep)
{
    CSurface mask;
    constexpr int width = 37, height = 8; // 296 pixels: every byte, rows of 2 x 16 + 5
    ASSERT_FALSE(mask.create(width, height, ISurface::PIXEL_A8, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mask.getLine(y)[x] = std::uint8_t((x * 7 + y * width) % 256);
    // The values cover negatives, zero, the ramp edges around 128 and 255, and both 32-bit limits;
    // the steps run from -300 to 600 in strides of 13, plus large and extreme values.
    const std::int32_t vagues[] = { INT32_MIN, -3, 0, 1, 2, 3, 5, 17, 63, 64, 100, 127, 128, 191, 200, 213,
        255, 256, 300, 1000, 16000, 16001, 100000, INT32_MAX };
    std::vector<std::int32_t> steps { INT32_MIN, -100000, INT32_MAX, 100000 };
    for (std::int32_t step = -300; step <= 600; step += 13)
        steps.push_back(step);
    CSurface out;
    for (std::int32_t vague : vagues)
        for (std::int32_t step : steps) {
            const TransitionAlphaTable table = makeTransitionAlphaTable(vague, step);
            // out is reused across all combinations, so each call must overwrite every byte of the
            // previous result.
            ASSERT_FALSE(makeTransitionAlpha(mask, vague, step, out));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(out.getLine(y)[x], table[mask.getLine(y)[x]])
                        << "vague " << vague << " step " << step << " at " << x << "," << y;
        }
}

TEST(TransitionAlphaSurfaceTest, RefusesAMaskThatIsNotEightBit)
{
    CSurface mask, out;
    ASSERT_FALSE(mask.create(2, 2, ISurface::PIXEL_A8R8G8B8, 0));
    // A 32-bit mask is refused and the call returns true, the failure value.
    EXPECT_TRUE(makeTransitionAlpha(mask, 64, 128, out));
}

} // namespace
} // namespace velmora
