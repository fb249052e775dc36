// Preparing pictures: destination rectangles, the 16.16 resampler, bilinear weights, masks.
#include "render/soft_prepare.h"
#include "render/surface.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace velmora {
namespace {

// Every pixel different, alpha varying too.
std::uint32_t patternPixel(int x, int y)
{
    // Alpha is 40 + 50x, red 30y, green 30x and blue 1 + x + 16y; for the sizes used here every
    // byte stays below 256 and the blue byte differs between any two pixels, so a pixel read from
    // the wrong place shows up.
    return std::uint32_t(40 + 50 * x) << 24 | std::uint32_t(30 * y) << 16 | std::uint32_t(30 * x) << 8
        | std::uint32_t(1 + x + 16 * y);
}

// Creates an A8R8G8B8 surface and writes the pattern into it; a failing ASSERT here returns only
// from this helper.
void fillPattern(CSurface& surface, int width, int height)
{
    ASSERT_FALSE(surface.create(width, height, ISurface::PIXEL_A8R8G8B8, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = patternPixel(x, y);
            std::memcpy(surface.getLine(y) + x * 4, &value, 4);
        }
}

void setGrey(CSurface& surface, int x, int y, int grey)
{
    // An opaque grey: the byte is repeated into red, green and blue.
    const std::uint32_t value = 0xFF000000u | std::uint32_t(grey) * 0x010101u;
    std::memcpy(surface.getLine(y) + x * 4, &value, 4);
}

CMatrix2D translated(float x, float y)
{
    CMatrix2D m;
    m.translate(x, y);
    return m;
}

// A matrix and the rectangle it must give for a 4 by 3 picture.
struct RectCase {
    const char* name;
    CMatrix2D matrix;
    int left, top, width, height;
};

class DestinationRectTest : public ::testing::TestWithParam<RectCase> { };

// softDestinationRect returns false when it gives a rectangle, and the rectangle holds the pixels
// whose centres lie inside the mapped picture.
TEST_P(DestinationRectTest, CoversThePixelCentresInsideThePicture)
{
    const RectCase& c = GetParam();
    TRectI rect;
    ASSERT_FALSE(softDestinationRect(c.matrix, 4, 3, rect));
    EXPECT_EQ(rect, TRectI(c.left, c.top, c.width, c.height))
        << rect.getLeft() << "," << rect.getTop() << " " << rect.getWidth() << "x" << rect.getHeight();
}

CMatrix2D rotated90()
{
    CMatrix2D m;
    m.rotate(90.0f);
    return m;
}

CMatrix2D scaled(float s)
{
    CMatrix2D m;
    m.scale(s, s);
    return m;
}

// Worked cases: shifted by -0.6 the picture spans -0.6 to 3.4, so the centre -0.5 of pixel -1 is
// inside and 3.5 is not, giving left -1 and width 4; shifted by 10.5 it spans 10.5 to 14.5, where
// 10.5 is in and 14.5 out, giving 10 and 4; turned by 90 degrees, x spans -3 to 0 and y spans 0 to
// 4.
INSTANTIATE_TEST_SUITE_P(Placements, DestinationRectTest,
    ::testing::Values(RectCase { "Identity", CMatrix2D(), 0, 0, 4, 3 },
        // Truncating the corner centres -2.5 and -1.5 gave -2, -1: a pixel off.
        RectCase { "NegativePosition", translated(-3, -2), -3, -2, 4, 3 },
        RectCase { "JustBelowZero", translated(-0.6f, 0), -1, 0, 4, 3 },
        RectCase { "HalfPixel", translated(10.5f, 0), 10, 0, 4, 3 },
        RectCase { "ScaledTwiceKeepsTheOuterPixels", scaled(2), 0, 0, 8, 6 },
        RectCase { "RotatedBy90", rotated90(), -3, 0, 3, 4 }),
    [](const auto& info) { return std::string(info.param.name); });

// Each of these is refused with true: a scale of 0.01 shrinks the picture to 0.04 by 0.03 pixels,
// which holds no centre; a zero width; a NaN coefficient; an infinite one.
TEST(DestinationRectTest, RefusesWhatCoversNoPixelOrIsNotANumber)
{
    TRectI rect;
    EXPECT_TRUE(softDestinationRect(scaled(0.01f), 4, 3, rect));
    EXPECT_TRUE(softDestinationRect(CMatrix2D(), 0, 3, rect));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(softDestinationRect(CMatrix2D(1, 0, nan, 0, 1, 0), 4, 3, rect));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(softDestinationRect(CMatrix2D(inf, 0, 0, 0, 1, 0), 4, 3, rect));
}

TEST(DestinationRectTest, FarAwayPicturesStayInIntRange)
{
    TRectI rect;
    // A huge scale with a huge offset must still give a rectangle in int range with a positive
    // width, which intersectTarget then clips to the 640 pixel target.
    ASSERT_FALSE(softDestinationRect(CMatrix2D(1e30f, 0, -1e30f, 0, 1, 0), 4, 3, rect));
    EXPECT_GT(rect.getWidth(), 0);
    const TRectI visible = intersectTarget(rect, 640, 480);
    EXPECT_EQ(visible.getLeft(), 0);
    EXPECT_EQ(visible.getWidth(), 640);
}

// ---- resampling

SoftResampleJob jobFor(CSurface& source, const CMatrix2D& m, bool smooth)
{
    // A job over the whole source whose destination comes from the matrix; `smooth` chooses the
    // bilinear path over the nearest one.
    SoftResampleJob job;
    job.source = &source;
    job.sourceRect = TRectI(0, 0, source.getWidth(), source.getHeight());
    job.matrix = m;
    EXPECT_FALSE(softDestinationRect(m, source.getWidth(), source.getHeight(), job.destination));
    job.smooth = smooth;
    return job;
}

TEST(ResampleTest, IdentityThroughTheBilinearPathIsBitExact)
{
    CSurface source, out;
    fillPattern(source, 5, 4);
    // Moving by whole pixels puts every sample on a pixel centre, so even the bilinear path
    // returns the pattern exactly; the output has only the destination's size, 5 by 4, without the
    // offset.
    ASSERT_FALSE(resampleImage(jobFor(source, translated(7, -2), true), out));
    ASSERT_EQ(out.getWidth(), 5);
    ASSERT_EQ(out.getHeight(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(out.getPixel(x, y), patternPixel(x, y)) << x << "," << y;
}

TEST(ResampleTest, RotationBy90IsExact)
{
    CSurface source, out;
    fillPattern(source, 4, 3);
    CMatrix2D m;
    m.translate(3, 0);
    m.rotate(90.0f); // local (x, y) lands on (3 - y, x)
    SoftResampleJob job = jobFor(source, m, true);
    // After the turn the picture spans x 0 to 3 and y 0 to 4, so the destination is 3 by 4.
    ASSERT_EQ(job.destination, TRectI(0, 0, 3, 4));
    ASSERT_FALSE(resampleImage(job, out));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(out.getPixel(x, y), patternPixel(y, 2 - x)) << x << "," << y;
}

TEST(ResampleTest, RotationBy45LeavesTheCornersTransparent)
{
    CSurface source, out;
    ASSERT_FALSE(source.create(16, 16, ISurface::PIXEL_A8R8G8B8, 0));
    source.fill(0xFF808080);
    CMatrix2D m;
    m.translate(8, 8);
    m.rotate(45.0f);
    m.translate(-8, -8);
    SoftResampleJob job = jobFor(source, m, true);
    ASSERT_FALSE(resampleImage(job, out));
    const int w = out.getWidth(), h = out.getHeight();
    // The 45 degree turn gives a bounding box wider than 16, and its corners lie outside the
    // turned picture, so they come out 0.
    ASSERT_GT(w, 16);
    for (auto [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
        EXPECT_EQ(out.getPixel(x, y), 0) << x << "," << y;
    // Inside, the weights of fractional positions sum past 256 yet lose a unit of alpha.
    EXPECT_EQ(out.getPixel(w / 2, h / 2), 0xFE808080);
}

TEST(ResampleTest, BilinearWeightsFromTheEightBitFractions)
{
    CSurface source, out;
    // A 2 by 2 picture, black on the left and white on the right, enlarged twice to 4 by 4.
    ASSERT_FALSE(source.create(2, 2, ISurface::PIXEL_A8R8G8B8, 0));
    for (int y = 0; y < 2; ++y) {
        setGrey(source, 0, y, 0);
        setGrey(source, 1, y, 255);
    }
    ASSERT_FALSE(resampleImage(jobFor(source, scaled(2), true), out));
    ASSERT_EQ(out.getWidth(), 4);
    // (1, 1) samples (0.25, 0.25): weights 144, 49, 49, 17 give 49*255>>8 + 17*255>>8 = 64.
    EXPECT_EQ(out.getPixel(1, 1), 0xFF404040);
    // Weight by weight, 145 * 255 >> 8 = 144 and 49 * 255 >> 8 = 48 give 192, 0xC0; the alpha adds
    // up to 47 + 144 + 15 + 48 = 254, 0xFE.
    EXPECT_EQ(out.getPixel(2, 1), 0xFEC0C0C0); // weights 48, 145, 16, 49: opaque drops a unit
    EXPECT_EQ(out.getPixel(0, 0), 0xFF000000); // before the first centre: the edge pixel
    EXPECT_EQ(out.getPixel(3, 3), 0xFFFFFFFF); // the last column is copied
}

// Four weights sum to 257..259, yet each weighted byte is shifted on its own: a channel
// of 255 everywhere comes out between 253 and 255, never wrapped.
TEST(ResampleTest, OpaqueWhiteNeverWrapsUnderAnyFraction)
{
    CSurface source, out;
    ASSERT_FALSE(source.create(8, 8, ISurface::PIXEL_A8R8G8B8, 0));
    source.fill(0xFFFFFFFF);
    CMatrix2D m;
    // A fractional shift and unequal scales put the samples at many different fractions.
    m.translate(0.3f, 0.7f);
    m.scale(1.37f, 1.61f);
    ASSERT_FALSE(resampleImage(jobFor(source, m, true), out));
    for (int y = 0; y < out.getHeight(); ++y)
        for (int x = 0; x < out.getWidth(); ++x) {
            const std::int64_t pixel = out.getPixel(x, y);
            // A pixel whose centre maps outside the picture stays 0 and is skipped.
            if (pixel == 0)
                continue; // outside the picture
            // Each of the four bytes is checked, the alpha byte included.
            for (int shift = 0; shift < 32; shift += 8)
                ASSERT_GE((pixel >> shift) & 0xFF, 0xFD) << std::hex << pixel << " at " << x << "," << y;
        }
}

// Only source rectangle (1, 1, 3, 2) is drawn, moved by (2, 1) onto destination (2, 1, 3, 2), so
// output (x, y) reads source (1 + x, 1 + y) with no filtering.
TEST(ResampleTest, NearestCopyOfAClippedPart)
{
    CSurface source, out;
    fillPattern(source, 5, 4);
    SoftResampleJob job;
    job.source = &source;
    job.sourceRect = TRectI(1, 1, 3, 2);
    job.matrix = translated(2, 1);
    job.destination = TRectI(2, 1, 3, 2);
    job.smooth = false;
    ASSERT_FALSE(resampleImage(job, out));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(out.getPixel(x, y), patternPixel(1 + x, 1 + y));
}

TEST(ResampleTest, AClipPastTheSurfaceReadsNothingOutsideIt)
{
    CSurface source, out;
    fillPattern(source, 2, 2);
    SoftResampleJob job;
    job.source = &source;
    // The source rectangle starts 2 pixels left of and 1 above the 2 by 2 surface and reaches past
    // its other edges, with the default matrix; output pixels over the real surface show it
    // exactly and every other one gets `outside`, on both paths.
    job.sourceRect = TRectI(-2, -1, 6, 5);
    job.destination = TRectI(0, 0, 6, 5);
    job.outside = 0x00123456;
    for (bool smooth : { false, true }) {
        job.smooth = smooth;
        ASSERT_FALSE(resampleImage(job, out));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
                ASSERT_EQ(out.getPixel(x, y), inside ? patternPixel(x - 2, y - 1) : 0x00123456)
                    << x << "," << y;
            }
    }
}

// Alpha is multiplied by the mask byte plus one and shifted down by 8: 255 * 1 >> 8 = 0, 255 * 128
// >> 8 = 127, 255 * 129 >> 8 = 128 and 255 * 256 >> 8 = 255, while the colour is left as it is.
TEST(ResampleTest, MaskMultipliesAlphaByItsBytePlusOne)
{
    CSurface source, mask, out;
    ASSERT_FALSE(source.create(4, 1, ISurface::PIXEL_X8R8G8B8, 0));
    source.fill(0x00FFFFFF); // the ignored byte 0: an opaque surface still reads as alpha 255
    ASSERT_FALSE(mask.create(4, 1, ISurface::PIXEL_A8, 0));
    const std::uint8_t bytes[4] = { 0, 127, 128, 255 };
    std::memcpy(mask.getLine(0), bytes, 4);
    SoftResampleJob job = jobFor(source, translated(0, 0), false);
    job.mask = &mask;
    ASSERT_FALSE(resampleImage(job, out));
    const std::int64_t expected[4] = { 0x00FFFFFF, 0x7FFFFFFF, 0x80FFFFFF, 0xFFFFFFFF };
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out.getPixel(x, 0), expected[x]) << x;
}

TEST(ResampleTest, AMaskOfAnotherSizeIsNotRead)
{
    CSurface source, mask, out;
    fillPattern(source, 4, 4);
    ASSERT_FALSE(mask.create(2, 2, ISurface::PIXEL_A8, 0));
    SoftResampleJob job = jobFor(source, translated(0, 0), false);
    job.mask = &mask;
    ASSERT_FALSE(resampleImage(job, out));
    // The 2 by 2 mask does not match the 4 by 4 source, so it is ignored and pixel (3, 3) keeps
    // its own alpha.
    EXPECT_EQ(out.getPixel(3, 3), patternPixel(3, 3));
}

TEST(ResampleTest, EightBitSourcesReadAsOpaqueGrey)
{
    CSurface source, out;
    ASSERT_FALSE(source.create(1, 1, ISurface::PIXEL_A8, 0));
    source.getLine(0)[0] = 0x42;
    ASSERT_FALSE(resampleImage(jobFor(source, CMatrix2D(), false), out));
    // The byte is repeated into all three colour channels, with alpha 0xFF.
    EXPECT_EQ(out.getPixel(0, 0), 0xFF424242);
}

// ---- the SIMD rows of every level the processor runs against the scalar rule

void fillRandom(CSurface& surface, int width, int height, int bits, std::mt19937& random)
{
    // An eighth of the bytes are 0, an eighth are 255 and the rest are random; each row is as wide
    // as the format's bytes per pixel, so A8 surfaces get one byte per pixel.
    ASSERT_FALSE(surface.create(width, height, bits, 0));
    const int bytes = width * surface.getBytesPerPixel();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < bytes; ++x) {
            const int pick = int(random() % 8);
            surface.getLine(y)[x] = std::uint8_t(pick == 0 ? 0 : pick == 1 ? 255 : random());
        }
}

bool samePixels(CSurface& a, CSurface& b)
{
    // Compares the sizes first and then four bytes per pixel of each row, as the resampled outputs
    // have.
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp(a.getLine(y), b.getLine(y), std::size_t(a.getWidth()) * 4) != 0)
            return false;
    return true;
}

struct MappingCase {
    const char* name;
    float rotate, scaleX, scaleY, x, y;
    bool smooth;
};

TEST(ResampleTest, SimdRowsMatchTheScalarRuleForEveryMappingAndSource)
{
    // Turns, enlargements, shrinks, a mirror and pure moves; the last three mappings take the
    // nearest path.
    const MappingCase mappings[] = {
        { "turned", 13.0f, 1.0f, 1.0f, 0.0f, 0.0f, true },
        { "turnedBack", -100.5f, 1.0f, 1.0f, 3.25f, -1.5f, true },
        { "enlarged", 0.0f, 1.7f, 2.3f, -4.3f, 2.2f, true },
        { "shrunk", 30.0f, 0.45f, 0.6f, 1.0f, 1.0f, true },
        { "mirrored", 0.0f, -1.0f, 1.0f, 40.0f, 0.0f, true },
        { "moved", 0.0f, 1.0f, 1.0f, -3.0f, 7.0f, false },
        { "movedByAFraction", 0.0f, 1.0f, 1.0f, 2.6f, -1.4f, false },
        { "nearestTurned", 45.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    };
    // The small source puts every pixel near an edge; the large one gives runs of interior
    // pixels long enough for the widest loops, and their ends.
    struct SourceCase {
        int width, height;
        std::vector<TRectI> parts;
    };
    // The part (-4, -2, 45, 30) reaches past every edge of the 37 by 23 source.
    const SourceCase sources[] = {
        { 37, 23, { TRectI(0, 0, 37, 23), TRectI(5, 3, 20, 11), TRectI(-4, -2, 45, 30) } },
        { 131, 67, { TRectI(0, 0, 131, 67), TRectI(9, 4, 101, 50) } },
    };
    std::mt19937 random(99);
    for (const SourceCase& size : sources)
        for (int bits : { ISurface::PIXEL_A8R8G8B8, ISurface::PIXEL_X8R8G8B8, ISurface::PIXEL_A8 }) {
            CSurface source, mask;
            fillRandom(source, size.width, size.height, bits, random);
            fillRandom(mask, size.width, size.height, ISurface::PIXEL_A8, random);
            for (const MappingCase& mapping : mappings)
                for (const TRectI& part : size.parts)
                    for (bool masked : { false, true }) {
                        // Each mapping turns and scales around the point (20, 12) and then moves
                        // by (x, y).
                        CMatrix2D m;
                        m.translate(mapping.x + 20.0f, mapping.y + 12.0f);
                        m.rotate(mapping.rotate);
                        m.scale(mapping.scaleX, mapping.scaleY);
                        m.translate(-20.0f, -12.0f);
                        SoftResampleJob job;
                        job.source = &source;
                        job.sourceRect = part;
                        job.matrix = m;
                        ASSERT_FALSE(
                            softDestinationRect(m, part.getWidth(), part.getHeight(), job.destination));
                        job.smooth = mapping.smooth;
                        job.mask = masked ? &mask : nullptr;
                        job.outside = 0x00123456;
                        CSurface scalar;
                        // SOFT_SIMD_NONE forces the scalar rows, which give the reference output
                        // for each level.
                        job.simdLevel = SOFT_SIMD_NONE;
                        ASSERT_FALSE(resampleImage(job, scalar));
                        for (int level = SOFT_SIMD_SSE2; level <= softSimdLevel(); ++level) {
                            CSurface simd;
                            job.simdLevel = level;
                            ASSERT_FALSE(resampleImage(job, simd));
                            // Every level, format, mapping, part and mask choice must match the
                            // scalar output byte for byte, the `outside` colour included.
                            ASSERT_TRUE(samePixels(simd, scalar))
                                << mapping.name << ", " << size.width << " wide, bits " << bits
                                << ", part at " << part.getLeft() << (masked ? ", masked" : "") << ", level "
                                << level;
                        }
                    }
        }
}

TEST(ResampleTest, ASurfaceOfTheRightSizeIsRefilledInPlace)
{
    // When `out` already has the right size, resampleImage writes into its existing pixels instead
    // of making new ones.
    CSurface source, out;
    fillPattern(source, 4, 3);
    ASSERT_FALSE(resampleImage(jobFor(source, translated(0.5f, 0), true), out));
    const std::uint8_t* pixels = out.getLine(0);
    out.fill(0xDEADBEEF); // every pixel must be written again
    ASSERT_FALSE(resampleImage(jobFor(source, translated(0.5f, 0), true), out));
    // The line pointer must not move, and the refilled pixels must equal those of a fresh output,
    // so no pixel keeps the 0xDEADBEEF fill.
    EXPECT_EQ(out.getLine(0), pixels);
    CSurface fresh;
    ASSERT_FALSE(resampleImage(jobFor(source, translated(0.5f, 0), true), fresh));
    EXPECT_TRUE(samePixels(out, fresh));
}

TEST(ResampleTest, SingularOrAbsurdMatricesDrawNothing)
{
    CSurface source, out;
    fillPattern(source, 4, 4);
    SoftResampleJob job = jobFor(source, CMatrix2D(), true);
    // A matrix of zeros, and one that scales by 1e-9, must both be refused with true.
    job.matrix = CMatrix2D(0, 0, 0, 0, 1, 0);
    EXPECT_TRUE(resampleImage(job, out));
    job.matrix = CMatrix2D(1e-9f, 0, 0, 0, 1e-9f, 0);
    EXPECT_TRUE(resampleImage(job, out));
}

} // namespace
} // namespace velmora
