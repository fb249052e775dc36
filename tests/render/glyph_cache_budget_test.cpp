// The glyph cache's byte budget: least recently used atlases go with every entry in them.
#include "render/font_glyph_cache.h"
#include "render/surface.h"

#include <gtest/gtest.h>
#include <memory>

namespace velmora {
namespace {

using Image = CGlyphCache::Image;

// 16 x 16 x 4 bytes: 1 KiB an atlas.
SurfacePtr atlas()
{
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(surface->create(16, 16, ISurface::PIXEL_A8R8G8B8, 0));
    return surface;
}

CGlyphKey key(uint32_t code, uint32_t colour = 0xFFFFFFFF)
{
    return CGlyphKey { "face", colour, 0, 0, code };
}

bool has(CGlyphCache& cache, const CGlyphKey& k)
{
    return cache.find(CGlyphKeyView { k.faceName, k.mainColour, k.shadowColour, k.edgeColour, k.combined })
        != nullptr;
}

TEST(GlyphCacheBudget, TheLeastRecentlyUsedAtlasGoesWithAllItsEntries)
{
    CGlyphCache cache;
    cache.setByteBudget(3 * 1024);
    SurfacePtr a = atlas(), b = atlas(), c = atlas(), d = atlas();
    cache.put(key(1), Image { a, {} });
    cache.put(key(2), Image { a, {} });
    cache.put(key(3), Image { b, {} });
    cache.put(key(4), Image { c, {} });
    EXPECT_EQ(cache.getAtlasBytes(), 3u * 1024);
    EXPECT_TRUE(has(cache, key(1))); // a is now the most recently used; b the least
    cache.put(key(5), Image { d, {} });
    EXPECT_EQ(cache.getAtlasCount(), 3u);
    EXPECT_FALSE(has(cache, key(3)));
    for (uint32_t code : { 1u, 2u, 4u, 5u })
        EXPECT_TRUE(has(cache, key(code))) << code;
    EXPECT_EQ(cache.size(), 4u);
}

// Before, text whose colour animated made a new entry every frame and the cache never shrank.
TEST(GlyphCacheBudget, AnimatedColoursStayWithinTheBudget)
{
    CGlyphCache cache;
    cache.setByteBudget(4 * 1024);
    SurfacePtr current;
    for (uint32_t colour = 0; colour < 5000; ++colour) {
        if (colour % 100 == 0)
            current = atlas(); // an atlas holds 100 glyphs here
        cache.put(key(7, colour), Image { current, {} });
        EXPECT_LE(cache.getAtlasBytes(), 4u * 1024);
    }
    EXPECT_LE(cache.size(), 400u);
    EXPECT_TRUE(has(cache, key(7, 4999)));
}

TEST(GlyphCacheBudget, GlyphsOnScreenKeepTheirPixels)
{
    CGlyphCache cache;
    cache.setByteBudget(1024);
    SurfacePtr first = atlas();
    first->lock();
    first->getLine(0)[0] = 0x7F;
    cache.put(key(1), Image { first, {} });
    Image shown = *cache.find(CGlyphKeyView { "face", 0xFFFFFFFF, 0, 0, 1 }); // what a layer holds
    first.reset();
    cache.put(key(2), Image { atlas(), {} });
    EXPECT_FALSE(has(cache, key(1)));
    ASSERT_NE(shown.surface, nullptr);
    EXPECT_EQ(shown.surface->getLine(0)[0], 0x7F);
}

TEST(GlyphCacheBudget, ReplacingAnEntryAndLoweringTheBudgetKeepTheCountsRight)
{
    CGlyphCache cache;
    SurfacePtr a = atlas(), b = atlas();
    cache.put(key(1), Image { a, {} });
    cache.put(key(1), Image { b, {} }); // a has no entry left
    EXPECT_EQ(cache.getAtlasBytes(), 1024u);
    cache.put(key(2), Image { a, {} });
    cache.put(key(3), Image {}); // a space: no atlas
    EXPECT_EQ(cache.getAtlasBytes(), 2048u);
    cache.setByteBudget(1024);
    EXPECT_EQ(cache.getAtlasBytes(), 1024u);
    EXPECT_TRUE(has(cache, key(2)));
    EXPECT_TRUE(has(cache, key(3)));
    // An atlas larger than the whole budget still takes the glyph just drawn into it.
    cache.setByteBudget(10);
    EXPECT_EQ(cache.getAtlasCount(), 0u);
    cache.put(key(4), Image { atlas(), {} });
    EXPECT_EQ(cache.getAtlasCount(), 1u);
    EXPECT_TRUE(has(cache, key(4)));
    cache.clear();
    EXPECT_EQ(cache.getAtlasBytes(), 0u);
}

// An entry moved to another atlas goes with that atlas, not with the one it left.
TEST(GlyphCacheBudget, AnEntryMovedToAnotherAtlasGoesOnlyWithIt)
{
    CGlyphCache cache;
    cache.setByteBudget(2 * 1024);
    SurfacePtr a = atlas(), b = atlas();
    cache.put(key(1), Image { a, {} });
    cache.put(key(2), Image { a, {} });
    cache.put(key(1), Image { b, {} });
    cache.put(key(3), Image { atlas(), {} }); // a is the least recently used
    EXPECT_FALSE(has(cache, key(2)));
    EXPECT_TRUE(has(cache, key(1)));
    EXPECT_EQ(cache.find(CGlyphKeyView { "face", 0xFFFFFFFF, 0, 0, 1 })->surface, b);
    cache.put(key(4), Image { atlas(), {} }); // the third atlas goes
    cache.put(key(5), Image { atlas(), {} }); // then b
    EXPECT_FALSE(has(cache, key(1)));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.getAtlasCount(), 2u);
}

TEST(GlyphCacheBudget, FontCacheSizeSetsMegabytes)
{
    setGlyphCacheMegabytes(5);
    EXPECT_EQ(glyphCache().getByteBudget(), std::size_t(5) << 20);
    setGlyphCacheMegabytes(0);
    EXPECT_EQ(glyphCache().getByteBudget(), CGlyphCache::DEFAULT_BUDGET);
    setGlyphCacheMegabytes(-3);
    EXPECT_EQ(glyphCache().getByteBudget(), CGlyphCache::DEFAULT_BUDGET);
}

} // namespace
} // namespace velmora
