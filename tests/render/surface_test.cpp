// The memory surface: sizes, zeroed pixels, refusal of bad formats and sizes, pixel access.
#include "render/surface.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The expected layout of one pixel format for a 3 by 2 surface: bytes per pixel, row pitch and
// total bytes.
struct SizeCase {
    int pixelBits;
    int bytesPerPixel;
    int pitch;
    std::uint64_t byteSize;
};

TEST(CSurfaceTest, PitchAndSizeFollowThePixelFormat)
{
    // Pitch is width times bytes per pixel, and byte size is pitch times height. A8 gives 3 x 1 =
    // 3 and 3 x 2 = 6; the 32-bit formats give 3 x 4 = 12 and 12 x 2 = 24.
    const SizeCase cases[] = {
        { ISurface::PIXEL_A8, 1, 3, 6 },
        { ISurface::PIXEL_X8R8G8B8, 4, 12, 24 },
        { ISurface::PIXEL_A8R8G8B8, 4, 12, 24 },
    };
    for (const SizeCase& c : cases) {
        CSurface surface;
        // create returns false on success, so ASSERT_FALSE ends the case when the surface cannot
        // be made.
        ASSERT_FALSE(surface.create(3, 2, c.pixelBits, 0)) << c.pixelBits;
        EXPECT_EQ(surface.getBytesPerPixel(), c.bytesPerPixel) << c.pixelBits;
        EXPECT_EQ(surface.getPitch(), c.pitch) << c.pixelBits;
        EXPECT_EQ(surface.getByteSize(), c.byteSize) << c.pixelBits;
        // At these sizes the texture size equals the requested size.
        EXPECT_EQ(surface.getTextureWidth(), 3);
        EXPECT_EQ(surface.getTextureHeight(), 2);
    }
}

TEST(CSurfaceTest, NewPixelsAreZeroAndOpaqueFormatsOpaque)
{
    // What every pixel of a freshly created surface must read as, in each format.
    const struct {
        int pixelBits;
        std::int64_t pixel;
    } cases[] = {
        { ISurface::PIXEL_A8, 0 },
        { ISurface::PIXEL_X8R8G8B8, 0xFF000000 },
        { ISurface::PIXEL_A8R8G8B8, 0 },
    };
    // X8R8G8B8 reads back with alpha 0xFF because the format carries no alpha of its own. A8 and
    // A8R8G8B8 read as plain zero.
    for (const auto& c : cases) {
        CSurface surface;
        // Dirty it first: re-creating must not show the old pixels.
        ASSERT_FALSE(surface.create(5, 4, c.pixelBits, 0));
        // The surface is locked before pixels are written or read, and locked again after each
        // create.
        surface.lock();
        surface.fill(0x12345678);
        // Creating over an existing surface must replace its contents rather than keep the filled
        // pattern.
        ASSERT_FALSE(surface.create(5, 4, c.pixelBits, 0));
        surface.lock();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(surface.getPixel(x, y), c.pixel) << c.pixelBits << " at " << x << "," << y;
    }
}

TEST(CSurfaceTest, RefusesBadFormatsAndSizesAndIsLeftEmpty)
{
    // Each case must make create fail. Afterwards the surface must be empty even though it held an
    // 8 by 8 image before.
    const struct {
        int width, height, pixelBits;
    } cases[] = {
        { 3, 2, -1 },
        { 3, 2, 3 },
        { -1, 2, ISurface::PIXEL_A8 },
        { 2, -5, ISurface::PIXEL_A8 },
        { ISurface::MAX_SIDE + 1, 1, ISurface::PIXEL_A8 },
        { 1, ISurface::MAX_SIDE + 1, ISurface::PIXEL_A8R8G8B8 },
        // int overflow of width x height x 4 if multiplied in int
        { 65536, 65536, ISurface::PIXEL_A8R8G8B8 },
    };
    for (const auto& c : cases) {
        CSurface surface;
        // A valid surface is made first, so a failed create is shown to drop the old pixels
        // instead of keeping them.
        ASSERT_FALSE(surface.create(8, 8, ISurface::PIXEL_A8R8G8B8, 0));
        EXPECT_TRUE(surface.create(c.width, c.height, c.pixelBits, 0))
            << c.width << "x" << c.height << " " << c.pixelBits;
        EXPECT_EQ(surface.getWidth(), 0);
        EXPECT_EQ(surface.getHeight(), 0);
        EXPECT_EQ(surface.getByteSize(), 0u);
        // Every accessor must cope with the empty surface: no row, getPixel gives -1, and fill and
        // clear still run.
        surface.lock();
        EXPECT_EQ(surface.getLine(0), nullptr);
        EXPECT_EQ(surface.getPixel(0, 0), -1);
        surface.fill(1);
        surface.clear();
    }
}

TEST(CSurfaceTest, PixelsAreStoredBlueGreenRedAlpha)
{
    CSurface surface;
    ASSERT_FALSE(surface.create(2, 2, ISurface::PIXEL_A8R8G8B8, 0));
    surface.lock();
    // 0x80112233 is alpha 0x80, red 0x11, green 0x22 and blue 0x33. Pixel 1 of a row starts at
    // byte 4 because each pixel takes 4 bytes.
    surface.fill(0x80112233u);
    const std::uint8_t* row = surface.getLine(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[4], 0x33); // blue
    EXPECT_EQ(row[5], 0x22); // green
    EXPECT_EQ(row[6], 0x11); // red
    EXPECT_EQ(row[7], 0x80); // alpha
    // Opaque white must not read as "no pixel".
    surface.fill(0xFFFFFFFFu);
    // getPixel uses -1 for "no pixel", so it returns a wider signed value. 0xFFFFFFFF therefore
    // compares as a positive number, not as -1.
    EXPECT_EQ(surface.getPixel(1, 1), 0xFFFFFFFF);
}

TEST(CSurfaceTest, AccessOutsideTheSurfaceGivesNothing)
{
    CSurface surface;
    ASSERT_FALSE(surface.create(3, 2, ISurface::PIXEL_A8, 0));
    surface.lock();
    // A8 keeps only the low byte of the fill value, so 0x1FE reads back as 0xFE.
    surface.fill(0x1FE);
    EXPECT_EQ(surface.getPixel(2, 1), 0xFE);
    const struct {
        int x, y;
    } outside[] = { { -1, 0 }, { 3, 0 }, { 0, -1 }, { 0, 2 } };
    for (const auto& p : outside)
        EXPECT_EQ(surface.getPixel(p.x, p.y), -1) << p.x << "," << p.y;
    EXPECT_EQ(surface.getLine(2), nullptr);
    EXPECT_EQ(surface.getLine(-1), nullptr);
    // clear zeroes the pixels but keeps the surface, so (2, 1) is still in range and reads 0.
    surface.clear();
    EXPECT_EQ(surface.getPixel(2, 1), 0);
}

TEST(CSurfaceTest, RenderTargetMemorySurfaceKeepsItsRows)
{
    // The software compositor draws into memory render targets row by row.
    CSurface surface;
    // The render-target flag is kept exactly as given and does not stop the surface from handing
    // out its rows.
    ASSERT_FALSE(surface.create(4, 4, ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET));
    surface.lock();
    EXPECT_EQ(surface.getFlags(), ISurface::FLAG_RENDER_TARGET);
    EXPECT_NE(surface.getLine(3), nullptr);
}

} // namespace
} // namespace velmora
