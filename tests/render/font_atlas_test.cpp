// Shelf packing of glyph boxes into atlas surfaces.
#include "render/font_atlas.h"
#include "render/null/null_renderer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(FontAtlas, ThirtyPixelBoxesFillAShelfOfSixteenThenStartTheNext)
{
    CFontRenderer::CAtlas atlas(std::make_shared<CNullRenderer>());
    SurfacePtr surface, first;
    TRectI region;
    for (int i = 0; i < 16; ++i) {
        ASSERT_FALSE(atlas.allocate(30, 30, surface, region));
        EXPECT_EQ(region, TRectI(31 * i, 0, 30, 30)) << "region " << i;
        if (i == 0)
            first = surface;
        EXPECT_EQ(surface, first);
    }
    ASSERT_FALSE(atlas.allocate(30, 30, surface, region));
    EXPECT_EQ(region, TRectI(0, 31, 30, 30));
    EXPECT_EQ(surface, first);
    EXPECT_EQ(surface->getWidth(), 512);
    EXPECT_EQ(surface->getHeight(), 512);
    EXPECT_EQ(surface->getPixelBits(), ISurface::PIXEL_A8R8G8B8);
}

TEST(FontAtlas, AFullSurfaceIsFollowedByAFreshOne)
{
    CFontRenderer::CAtlas atlas(std::make_shared<CNullRenderer>());
    SurfacePtr surface, first;
    TRectI region;
    // 16 shelves of 31 rows hold 16 x 16 boxes; the 257th needs a new surface.
    for (int i = 0; i < 256; ++i) {
        ASSERT_FALSE(atlas.allocate(30, 30, surface, region));
        if (i == 0)
            first = surface;
    }
    EXPECT_EQ(surface, first);
    EXPECT_EQ(region, TRectI(465, 465, 30, 30));
    ASSERT_FALSE(atlas.allocate(30, 30, surface, region));
    EXPECT_NE(surface, first);
    EXPECT_EQ(region.getLeft(), 0);
    EXPECT_LE(region.getBottom(), 511);
}

TEST(FontAtlas, BoxesLargerThanASurfaceAreRefused)
{
    struct Case {
        int width, height;
        bool refused;
    } cases[] = { { 512, 512, false }, { 513, 10, true }, { 10, 513, true }, { -1, 10, true },
        { 4000, 4000, true } };
    for (const Case& c : cases) {
        CFontRenderer::CAtlas atlas(std::make_shared<CNullRenderer>());
        SurfacePtr surface;
        TRectI region;
        EXPECT_EQ(atlas.allocate(c.width, c.height, surface, region), c.refused)
            << c.width << "x" << c.height;
        if (!c.refused) {
            EXPECT_LE(region.getRight(), surface->getWidth() - 1);
        }
    }
}

TEST(FontAtlas, RegionsOfAFreshSurfaceAreTransparent)
{
    CFontRenderer::CAtlas atlas(std::make_shared<CNullRenderer>());
    SurfacePtr surface;
    TRectI region;
    ASSERT_FALSE(atlas.allocate(512, 512, surface, region));
    surface->lock();
    EXPECT_EQ(surface->getPixel(0, 0), 0);
    EXPECT_EQ(surface->getPixel(511, 511), 0);
}

// A full atlas nobody shows any more lends its pixels to the next surface, cleared; one still
// held keeps its glyphs.
TEST(FontAtlas, PixelsOfAnAtlasNobodyHoldsAreReusedCleared)
{
    CFontRenderer::CAtlas atlas(std::make_shared<CNullRenderer>(), 8, 8);
    SurfacePtr surface;
    TRectI region;
    ASSERT_FALSE(atlas.allocate(8, 8, surface, region));
    surface->lock();
    surface->getLine(7)[31] = 0x7F;
    const ISurface* first = surface.get();
    surface.reset();
    ASSERT_FALSE(atlas.allocate(8, 8, surface, region)); // the first is let go only now
    SurfacePtr held = surface;
    held->getLine(0)[0] = 0x55;
    surface.reset();
    ASSERT_FALSE(atlas.allocate(8, 8, surface, region));
    EXPECT_EQ(surface.get(), first);
    surface->lock();
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            ASSERT_EQ(surface->getPixel(column, row), 0) << column << ", " << row;
    ASSERT_FALSE(atlas.allocate(8, 8, surface, region));
    EXPECT_NE(surface.get(), held.get());
    EXPECT_EQ(held->getLine(0)[0], 0x55);
}

// Atlases that share a spare lend each other the pixels one dropped. The reused surface clears
// its rows as regions reach them (each region and the row under it) and the rest when asked:
// it never shows the glyphs of its last life.
TEST(FontAtlas, ASharedSpareServesTheNextAtlasClearedRowByRow)
{
    const auto renderer = std::make_shared<CNullRenderer>();
    const auto spare = CFontRenderer::CAtlas::makeSpare();
    CFontRenderer::CAtlas dropping(renderer, 8, 8, spare), taking(renderer, 8, 8, spare);
    SurfacePtr surface;
    TRectI region;
    ASSERT_FALSE(dropping.allocate(8, 8, surface, region));
    surface->lock();
    surface->fill(0xFFFFFFFFu);
    const ISurface* first = surface.get();
    surface.reset();
    ASSERT_FALSE(dropping.allocate(8, 8, surface, region)); // lets the first go to the spare
    ASSERT_FALSE(taking.allocate(3, 2, surface, region));
    ASSERT_EQ(surface.get(), first);
    EXPECT_EQ(region, TRectI(0, 0, 3, 2));
    surface->lock();
    for (int row = 0; row <= 2; ++row)
        for (int column = 0; column < 8; ++column)
            ASSERT_EQ(surface->getPixel(column, row), 0) << column << ", " << row;
    taking.clearUnusedRows();
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column)
            ASSERT_EQ(surface->getPixel(column, row), 0) << column << ", " << row;
}

} // namespace
} // namespace velmora
