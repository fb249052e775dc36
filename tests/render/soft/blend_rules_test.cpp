// The per-pixel blend rules: exact values for every target kind, mode, source kind and
// alpha case, and every SIMD loop the processor runs against the scalar rules on random data.
#include "render/soft_blend.h"
#include "render/surface.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace velmora {
namespace {

// One row of the exact-value table: the target kind, the layer mode, the source kind and the layer
// alpha pick the rule, and `expected` is the single destination pixel after `source` is blended
// into `dest`.
struct BlendCase {
    const char* name;
    bool targetAlpha;
    int mode;
    bool sourceAlpha;
    // Layer alpha as a byte, 0 to 255; 255 applies the source at full strength.
    int alpha;
    // Kept as an integer and copied byte by byte by blendOne, so the row functions see it in host
    // byte order; on a little-endian host the alpha is byte 3, which is the byte spriteRows also
    // writes.
    std::uint32_t source; // 0xAARRGGBB
    std::uint32_t dest;
    std::uint32_t expected;
};

// Every case shares the colour key 0x00FF00, so the colour-key cases use a pure green source as
// the keyed pixel; the table shows that 0xFF00FF00 still matches, so the key comparison leaves the
// alpha byte out.
SoftBlendParams paramsOf(const BlendCase& c)
{
    SoftBlendParams params;
    params.targetAlpha = c.targetAlpha;
    params.layerMode = c.mode;
    params.sourceAlpha = c.sourceAlpha;
    params.alpha = c.alpha;
    params.colorKey = 0x00FF00;
    return params;
}

// Runs a row function over a single pixel, with `d` read as the old target and overwritten with
// the result, then packs it back so it can be compared with the integer in the table.
std::uint32_t blendOne(SoftBlendRow row, const BlendCase& c)
{
    std::uint8_t s[4], d[4];
    std::memcpy(s, &c.source, 4);
    std::memcpy(d, &c.dest, 4);
    row(d, s, 1, paramsOf(c));
    std::uint32_t out;
    std::memcpy(&out, d, 4);
    return out;
}

class BlendRuleTest : public ::testing::TestWithParam<BlendCase> { };

// Each case must give the same value through the scalar rule, the default selection and every SIMD
// level from SSE2 up to what the processor reports, so a SIMD loop that rounds differently fails
// here on a known pixel before the random tests run.
TEST_P(BlendRuleTest, GivesTheExactValue)
{
    const BlendCase& c = GetParam();
    EXPECT_EQ(blendOne(selectScalarBlendRow(paramsOf(c)), c), c.expected) << std::hex;
    EXPECT_EQ(blendOne(selectBlendRow(paramsOf(c)), c), c.expected) << std::hex;
    // The loop counts on the SOFT_SIMD levels being consecutive integers with SSE2 the lowest SIMD
    // level; on a processor below SSE2 it does not run at all.
    for (int level = SOFT_SIMD_SSE2; level <= softSimdLevel(); ++level) {
        // A level that has no loop for these params returns null and is skipped, so such cases are
        // held only to the scalar and default rows.
        if (const SoftBlendRow row = selectBlendRowAt(paramsOf(c), level)) {
            EXPECT_EQ(blendOne(row, c), c.expected) << std::hex << "level " << level;
        }
    }
}

// Names for the two booleans so each table row reads as words; the same two names serve both
// targetAlpha and sourceAlpha.
constexpr bool kOpaque = false;
constexpr bool kAlpha = true;

// Worked values: normal at 128 over white gives 255 - 255 * 128 / 255 = 127, 0x7F; add of 200 over
// 100 is 300 and saturates to 255; add at layer alpha 128 gives 100 + 200 * 128 / 255, about 200,
// 0xC8; with both alphas at 128 the weight is about 64 and the sum 100 + 50 = 150, 0x96; screen of
// two 128s gives 128 + 128 - 64, 0xC0; multiply of 128 and 200 gives 100, 0x64.
// ColourKeyOtherPixelCopies shows that colour-key mode writes an opaque pixel even when the source
// alpha byte is 0.
INSTANTIATE_TEST_SUITE_P(OpaqueTarget, BlendRuleTest,
    ::testing::Values(BlendCase { "BlackAt128OverWhiteGives127", kOpaque, SOFT_MODE_NORMAL, kOpaque, 128,
                          0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F },
        BlendCase { "OpaqueFullIsACopy", kOpaque, SOFT_MODE_NORMAL, kOpaque, 255, 0xFF123456, 0xFFFFFFFF,
            0xFF123456 },
        BlendCase { "SourceAlpha128OverWhite", kOpaque, SOFT_MODE_NORMAL, kAlpha, 255, 0x80000000, 0xFFFFFFFF,
            0xFF7F7F7F },
        BlendCase { "SourceAndLayerAlpha", kOpaque, SOFT_MODE_NORMAL, kAlpha, 128, 0xFF000000, 0xFFFFFFFF,
            0xFF7F7F7F },
        BlendCase { "TransparentPixelLeavesTarget", kOpaque, SOFT_MODE_NORMAL, kAlpha, 128, 0x00000000,
            0xFF406080, 0xFF406080 },
        BlendCase { "AddWhiteOverWhiteStaysWhite", kOpaque, SOFT_MODE_ADD, kOpaque, 255, 0xFFFFFFFF,
            0xFFFFFFFF, 0xFFFFFFFF },
        BlendCase {
            "AddSaturates", kOpaque, SOFT_MODE_ADD, kOpaque, 255, 0xFFC8C8C8, 0xFF646464, 0xFFFFFFFF },
        BlendCase {
            "AddWithLayerAlpha", kOpaque, SOFT_MODE_ADD, kOpaque, 128, 0xFFC8C8C8, 0xFF646464, 0xFFC8C8C8 },
        BlendCase {
            "AddWithSourceAlpha", kOpaque, SOFT_MODE_ADD, kAlpha, 255, 0x80C8C8C8, 0xFF646464, 0xFFC8C8C8 },
        BlendCase {
            "AddWithBothAlphas", kOpaque, SOFT_MODE_ADD, kAlpha, 128, 0x80C8C8C8, 0xFF646464, 0xFF969696 },
        BlendCase {
            "ScreenFormula", kOpaque, SOFT_MODE_SCREEN, kOpaque, 255, 0xFF808080, 0xFF808080, 0xFFC0C0C0 },
        BlendCase { "ScreenWithBlackKeepsTarget", kOpaque, SOFT_MODE_SCREEN, kOpaque, 255, 0xFF000000,
            0xFF4D4D4D, 0xFF4D4D4D },
        BlendCase { "ScreenWhiteWithSourceAlphaStaysInRange", kOpaque, SOFT_MODE_SCREEN, kAlpha, 255,
            0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF },
        BlendCase { "MultiplyFormula", kOpaque, SOFT_MODE_MULTIPLY, kOpaque, 255, 0xFF808080, 0xFFC8C8C8,
            0xFF646464 },
        BlendCase { "MultiplyWhiteWithAlphaKeepsTarget", kOpaque, SOFT_MODE_MULTIPLY, kAlpha, 255, 0xFFFFFFFF,
            0xFFC8C8C8, 0xFFC8C8C8 },
        BlendCase { "MultiplyAtZeroAlphaKeepsTarget", kOpaque, SOFT_MODE_MULTIPLY, kAlpha, 255, 0x00000000,
            0xFFC8C8C8, 0xFFC8C8C8 },
        BlendCase { "MultiplyHalfAlphaBlack", kOpaque, SOFT_MODE_MULTIPLY, kOpaque, 128, 0xFF000000,
            0xFFC8C8C8, 0xFF646464 },
        BlendCase { "ColourKeyPixelLeavesTarget", kOpaque, SOFT_MODE_COLOR_KEY, kOpaque, 255, 0xFF00FF00,
            0xFF102030, 0xFF102030 },
        BlendCase { "ColourKeyOtherPixelCopies", kOpaque, SOFT_MODE_COLOR_KEY, kAlpha, 255, 0x00FF0000,
            0xFF102030, 0xFFFF0000 },
        BlendCase { "ColourKeyWithLayerAlpha", kOpaque, SOFT_MODE_COLOR_KEY, kOpaque, 128, 0xFF000000,
            0xFFFFFFFF, 0xFF7F7F7F }),
    [](const auto& info) { return std::string(info.param.name); });

// On a target with alpha the colour stays straight rather than premultiplied: 200 at layer alpha
// 128 into a cleared pixel gives alpha 0x80 and colour 0xC7, one unit lost to rounding instead of
// halved to 100. The table also pins that add over an opaque pixel ends at 0xFE here, that an
// opaque source whose alpha byte is 0 still makes the target opaque when source alpha is off, and
// that a source alpha of 1 at layer alpha 128 moves white to 0xFE while the target alpha stays
// 0xFF.
INSTANTIATE_TEST_SUITE_P(AlphaTarget, BlendRuleTest,
    ::testing::Values(
        // Straight colour: a 200 grey at half alpha into a cleared target is still about 200.
        BlendCase { "LayerAlphaIntoClearedKeepsStraightColour", kAlpha, SOFT_MODE_NORMAL, kOpaque, 128,
            0xFFC8C8C8, 0x00000000, 0x80C7C7C7 },
        BlendCase { "SourceAlphaIntoClearedKeepsStraightColour", kAlpha, SOFT_MODE_NORMAL, kAlpha, 255,
            0x80C8C8C8, 0x00000000, 0x80C8C8C8 },
        BlendCase { "SourceAlphaOverOpaqueStaysOpaque", kAlpha, SOFT_MODE_NORMAL, kAlpha, 255, 0x80000000,
            0xFFFFFFFF, 0xFF7F7F7F },
        BlendCase { "TransparentOverTransparentChangesNothing", kAlpha, SOFT_MODE_NORMAL, kAlpha, 255,
            0x00FFFFFF, 0x00102030, 0x00102030 },
        BlendCase { "OpaqueFullMakesOpaque", kAlpha, SOFT_MODE_NORMAL, kOpaque, 255, 0x00123456, 0x00000000,
            0xFF123456 },
        BlendCase {
            "AddOpaqueIntoCleared", kAlpha, SOFT_MODE_ADD, kOpaque, 255, 0xFFC8C8C8, 0x00000000, 0xFFC7C7C7 },
        BlendCase { "AddOpaqueOverOpaqueSaturates", kAlpha, SOFT_MODE_ADD, kOpaque, 255, 0xFFC8C8C8,
            0xFF646464, 0xFFFEFEFE },
        BlendCase { "AddWithAlphaIntoClearedKeepsColour", kAlpha, SOFT_MODE_ADD, kAlpha, 255, 0x80C8C8C8,
            0x00000000, 0x80C8C8C8 },
        BlendCase {
            "ScreenOverOpaque", kAlpha, SOFT_MODE_SCREEN, kOpaque, 128, 0xFF808080, 0xFF808080, 0xFFA0A0A0 },
        BlendCase { "MultiplyOverOpaque", kAlpha, SOFT_MODE_MULTIPLY, kAlpha, 255, 0xFF808080, 0xFFC8C8C8,
            0xFF646464 },
        BlendCase { "PartialAlphaSourceKeepsTargetOpaque", kAlpha, SOFT_MODE_NORMAL, kAlpha, 128, 0x01000000,
            0xFFFFFFFF, 0xFFFEFEFE },
        BlendCase { "ColourKeyPixelLeavesTarget", kAlpha, SOFT_MODE_COLOR_KEY, kOpaque, 255, 0xFF00FF00,
            0x00000000, 0x00000000 },
        BlendCase { "ColourKeyOtherPixelIsOpaque", kAlpha, SOFT_MODE_COLOR_KEY, kAlpha, 255, 0x000000FF,
            0x00000000, 0xFF0000FF }),
    [](const auto& info) { return std::string(info.param.name); });

// The float is scaled by 255, rounded to the nearest byte and clamped: 0.5 gives 127.5 and so 128,
// 0.998 gives about 254.49 and so 254, -1 clamps to 0 and 3 to 255.
TEST(LayerAlphaTest, RoundsToTheNearestByteAndClamps)
{
    const std::pair<float, int> cases[] = { { 0.0f, 0 }, { -1.0f, 0 }, { 128.0f / 255.0f, 128 },
        { 0.5f, 128 }, { 0.998f, 254 }, { 1.0f, 255 }, { 3.0f, 255 } };
    for (auto [alpha, expected] : cases)
        EXPECT_EQ(softLayerAlpha(alpha), expected) << alpha;
}

// ---- every SIMD loop against the scalar rules

struct SimdCase {
    // Only source alpha and layer alpha vary between cases; every other field of the params keeps
    // its default.
    bool sourceAlpha;
    int alpha;
};

// A row of source and target bytes with the extremes mixed in, one byte longer than the
// pixels so that the loops can be run on addresses that are not aligned.
void randomRows(
    std::mt19937& random, int length, std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& dest)
{
    // 16 in 256 source bytes become 0 (draws 0 to 15) and 15 in 256 become 255 (draws 241 to 255);
    // the rest take a second random draw, so transparent, opaque and saturating bytes come up
    // often, while target bytes are uniform.
    std::uniform_int_distribution<int> byte(0, 255);
    // length * 4 bytes plus one; callers pass data() + 1, so the pixels start one byte into the
    // buffer and byte 0 stays as a guard that the comparisons also see.
    source.assign(std::size_t(length) * 4 + 1, 0);
    dest.assign(source.size(), 0);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const int pick = byte(random);
        source[i] = std::uint8_t(pick < 16 ? 0 : pick > 240 ? 255 : byte(random));
        dest[i] = std::uint8_t(byte(random));
    }
}

// A row like the edge of a sprite: runs of transparent, opaque and mixed pixels of random
// lengths, so that the loops meet whole steps of transparent pixels at every offset.
void spriteRows(
    std::mt19937& random, int length, std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& dest)
{
    // Starts from random rows and then overwrites only the alpha bytes: each run of 0 to 40 pixels
    // is made fully transparent (kind 0), fully opaque (kind 1) or left random (kind 2).
    randomRows(random, length, source, dest);
    std::uniform_int_distribution<int> run(0, 40), kind(0, 2);
    for (int pixel = 0; pixel < length;) {
        // A run of 0 leaves `pixel` where it is, and the outer loop simply draws again.
        const int end = std::min(length, pixel + run(random));
        const int alpha = kind(random);
        for (; pixel < end; ++pixel) {
            // The leading 1 skips the guard byte and the 3 picks the alpha byte of the pixel on a
            // little-endian host.
            if (alpha < 2)
                source[1 + std::size_t(pixel) * 4 + 3] = std::uint8_t(alpha * 255);
        }
    }
}

void expectSameAsScalar(const SoftBlendParams& params, SoftBlendRow simd, int level)
{
    const SoftBlendRow scalar = selectScalarBlendRow(params);
    // Seeding from the layer alpha gives each case its own data, yet the same data on every run,
    // so a failure can be reproduced.
    std::mt19937 random(1234 + params.alpha);
    std::vector<std::uint8_t> source, dest;
    // Rows of every length around the four- and eight-pixel steps.
    for (int length = 0; length < 70; ++length) {
        for (int round = 0; round < 20; ++round) {
            randomRows(random, length, source, dest);
            // Both rows start from the same copy of the target, and the whole buffer including the
            // guard byte is compared, so a loop that writes before the row or past its end fails
            // just like one that gives a wrong value.
            std::vector<std::uint8_t> expected = dest, actual = dest;
            scalar(expected.data() + 1, source.data() + 1, length, params);
            simd(actual.data() + 1, source.data() + 1, length, params);
            ASSERT_EQ(actual, expected) << "level " << level << ", length " << length;
        }
    }
    // 200 sprite rows, of lengths 0 to 199 and one of each, bring whole steps of transparent or
    // opaque pixels at every offset.
    for (int length = 0; length < 200; ++length) {
        spriteRows(random, length, source, dest);
        std::vector<std::uint8_t> expected = dest, actual = dest;
        scalar(expected.data() + 1, source.data() + 1, length, params);
        simd(actual.data() + 1, source.data() + 1, length, params);
        ASSERT_EQ(actual, expected) << "level " << level << ", sprite row of length " << length;
    }
}

class SimdBlendTest : public ::testing::TestWithParam<SimdCase> { };

// Without SSE2 in the build the test is skipped; with it, an SSE2 loop must exist for these
// params, and every level up to the processor's must give a loop that matches the scalar rule.
TEST_P(SimdBlendTest, EveryLevelMatchesTheScalarRuleOnRandomRows)
{
    SoftBlendParams params;
    params.sourceAlpha = GetParam().sourceAlpha;
    params.alpha = GetParam().alpha;
#ifdef __SSE2__
    ASSERT_NE(selectBlendRowAt(params, SOFT_SIMD_SSE2), nullptr);
#else
    GTEST_SKIP() << "no SSE2 in this build";
#endif
    for (int level = SOFT_SIMD_SSE2; level <= softSimdLevel(); ++level) {
        const SoftBlendRow simd = selectBlendRowAt(params, level);
        ASSERT_NE(simd, nullptr) << "level " << level;
        expectSameAsScalar(params, simd, level);
    }
    // The runtime selection must be exactly the loop of the highest level the processor reports.
    EXPECT_EQ(selectSimdBlendRow(params), selectBlendRowAt(params, softSimdLevel()));
}

INSTANTIATE_TEST_SUITE_P(NormalOnOpaque, SimdBlendTest,
    ::testing::Values(SimdCase { true, 255 }, SimdCase { true, 254 }, SimdCase { true, 128 },
        SimdCase { true, 1 }, SimdCase { false, 254 }, SimdCase { false, 128 }, SimdCase { false, 1 }));

// SOFT_SIMD_NONE must give the scalar loop itself, a level above AVX2 must give none, and AVX2
// must give none when the processor reports less.
TEST(SimdLevelTest, ALevelTheProcessorLacksHasNoLoop)
{
    SoftBlendParams params;
    params.sourceAlpha = true;
    EXPECT_EQ(selectBlendRowAt(params, SOFT_SIMD_NONE), selectScalarBlendRow(params));
    EXPECT_EQ(selectBlendRowAt(params, SOFT_SIMD_AVX2 + 1), nullptr);
    if (softSimdLevel() < SOFT_SIMD_AVX2) {
        EXPECT_EQ(selectBlendRowAt(params, SOFT_SIMD_AVX2), nullptr);
    }
}

// ---- blocks

TEST(BlendBlockTest, RefusesBlocksOutsideEitherSurface)
{
    // blendBlock and copyBlock return false when they do the work and true when they refuse it;
    // here the target is 4 by 4 and the source 2 by 2.
    CSurface target, source, grey;
    target.create(4, 4, ISurface::PIXEL_X8R8G8B8, 0);
    source.create(2, 2, ISurface::PIXEL_A8R8G8B8, 0);
    grey.create(4, 4, ISurface::PIXEL_A8, 0);
    SoftBlendParams params;
    // From (2, 2) the 2 by 2 block ends on the target's last pixel, so it is accepted.
    EXPECT_FALSE(blendBlock(target, 2, 2, source, 0, 0, 2, 2, params));
    // From (3, 3) the block runs one pixel past the target, from source x 1 it runs past the
    // source, and target x -1 starts outside; none of these is clipped, and each is refused.
    EXPECT_TRUE(blendBlock(target, 3, 3, source, 0, 0, 2, 2, params));
    EXPECT_TRUE(blendBlock(target, 0, 0, source, 1, 0, 2, 2, params));
    EXPECT_TRUE(blendBlock(target, -1, 0, source, 0, 0, 1, 1, params));
    // An 8-bit target is refused for blending, and an 8-bit surface is refused as the source of a
    // copy.
    EXPECT_TRUE(blendBlock(grey, 0, 0, source, 0, 0, 1, 1, params));
    EXPECT_TRUE(copyBlock(target, 0, 0, grey, 0, 0, 1, 1, false));
}

// The sizes of both surfaces, then the block's place in the target, its place in the source and
// its size, all in pixels.
struct BlockCase {
    const char* name;
    int targetWidth, targetHeight, sourceWidth, sourceHeight;
    int targetX, targetY, sourceX, sourceY, width, height;
};

// Every byte of every pixel is random, the alpha or ignored byte included; each row is taken as
// four bytes per pixel.
void fillRandom(CSurface& surface, std::mt19937& random)
{
    for (int y = 0; y < surface.getHeight(); ++y)
        for (int x = 0; x < surface.getWidth() * 4; ++x)
            surface.getLine(y)[x] = std::uint8_t(random());
}

// Whole rows of both surfaces go through the loop as one run, other blocks row by row: either
// way every pixel of the block gets the scalar rule and nothing outside it changes.
TEST(BlendBlockTest, EveryBlockShapeGetsTheScalarRuleRowByRow)
{
    // 37 and 33 are not multiples of four or eight, so the loops' tails are reached; the
    // row-by-row cases use a wider target, a wider source or a single row.
    const BlockCase cases[] = {
        { "WholeSurfacesOddWidth", 37, 5, 37, 5, 0, 0, 0, 0, 37, 5 },
        { "WholeRowsOfTallerSurfaces", 21, 9, 21, 7, 0, 2, 0, 1, 21, 5 },
        { "InsideAWiderTarget", 40, 6, 19, 4, 11, 1, 0, 0, 19, 4 },
        { "PartOfAWiderSource", 19, 4, 40, 6, 0, 0, 13, 2, 19, 4 },
        { "OneRow", 33, 3, 33, 3, 0, 1, 0, 2, 33, 1 },
    };
    std::mt19937 random(99);
    for (const BlockCase& c : cases) {
        // Both a full and a partial layer alpha are used for every shape.
        for (const int alpha : { 255, 128 }) {
            SoftBlendParams params;
            params.sourceAlpha = true;
            params.alpha = alpha;
            CSurface target, source, expected;
            target.create(c.targetWidth, c.targetHeight, ISurface::PIXEL_X8R8G8B8, 0);
            expected.create(c.targetWidth, c.targetHeight, ISurface::PIXEL_X8R8G8B8, 0);
            source.create(c.sourceWidth, c.sourceHeight, ISurface::PIXEL_A8R8G8B8, 0);
            fillRandom(target, random);
            fillRandom(source, random);
            // The expected surface starts as a copy of the target and then gets the scalar row for
            // each row of the block, at the block's byte offsets of four bytes per pixel.
            for (int y = 0; y < c.targetHeight; ++y)
                std::memcpy(expected.getLine(y), target.getLine(y), std::size_t(c.targetWidth) * 4);
            for (int y = 0; y < c.height; ++y)
                selectScalarBlendRow(params)(expected.getLine(c.targetY + y) + c.targetX * 4,
                    source.getLine(c.sourceY + y) + c.sourceX * 4, c.width, params);
            // blendBlock must accept the block; the whole target is then compared, so a pixel
            // changed outside the block fails too.
            ASSERT_FALSE(blendBlock(
                target, c.targetX, c.targetY, source, c.sourceX, c.sourceY, c.width, c.height, params));
            for (int y = 0; y < c.targetHeight; ++y)
                ASSERT_EQ(
                    std::memcmp(target.getLine(y), expected.getLine(y), std::size_t(c.targetWidth) * 4), 0)
                    << c.name << ", alpha " << alpha << ", row " << y;
        }
    }
}

// The last argument of copyBlock decides whether the source's fourth byte is kept.
TEST(CopyBlockTest, OpaqueSourceBecomesOpaqueInATargetWithAlpha)
{
    CSurface target, source;
    target.create(2, 1, ISurface::PIXEL_A8R8G8B8, 0);
    source.create(2, 1, ISurface::PIXEL_X8R8G8B8, 0);
    source.fill(0x00336699); // a decoder may leave the ignored byte 0
    ASSERT_FALSE(copyBlock(target, 0, 0, source, 0, 0, 2, 1, false));
    // With false, an X8R8G8B8 source gives alpha 0xFF in the A8R8G8B8 target even though its byte
    // is 0.
    EXPECT_EQ(target.getPixel(0, 0), 0xFF336699);
    ASSERT_FALSE(copyBlock(target, 0, 0, source, 0, 0, 2, 1, true));
    // With true, the byte 0 is copied as it is; the second copy overwrote both pixels, so pixel 1
    // shows it.
    EXPECT_EQ(target.getPixel(1, 0), 0x00336699);
}

} // namespace
} // namespace velmora
