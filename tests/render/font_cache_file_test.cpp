// Dump and restore of the glyph cache, and the checks that keep a damaged folder harmless.
#include "render/font_cache_file.h"
#include "render/font_fixtures.h"
#include "render/null/null_renderer.h"
#include "render/png_loader.h"
#include "storage/file.h"
#include "storage/serializer.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace velmora {
namespace {

using Writes = std::map<std::string, std::vector<uint8_t>>;

// Returns a writer that records each dumped file in the map under its full path, replacing any
// earlier bytes written to that path, and answers false for every write, so no write is ever
// reported as failed.
FontCacheWriter into(Writes& writes)
{
    // The map is captured by reference, so it must outlive the writer; each test keeps it alive
    // until after the dump.
    return [&writes](const std::string& path, const uint8_t* data, std::size_t size) {
        writes[path].assign(data, data + size);
        return false;
    };
}

// Turns what a dump wrote back into a readable file source, path for path, so restoreFontCache
// reads exactly the bytes dumpFontCache produced.
std::shared_ptr<CMemoryFontFileSource> sourceOf(const Writes& writes)
{
    auto files = std::make_shared<CMemoryFontFileSource>();
    for (const auto& [path, bytes] : writes)
        files->add(path, bytes);
    return files;
}

// A small cache with glyphs in two atlases (two size buckets).
CGlyphCache sampleCache()
{
    // Two sizes times three codes give six entries. Sizes 16 and 24 lie in different size buckets,
    // so the dump is expected to write two atlas images, 0.png and 1.png.
    CGlyphCache cache;
    auto renderer = test::freeTypeRenderer("dump.ttf");
    for (int size : { 16, 24 }) {
        // EXPECT rather than ASSERT: a failed setFont is reported, but the loop still runs and the
        // cache just ends up with fewer glyphs.
        EXPECT_FALSE(renderer->setFont("dump.ttf", size, false, false, false, false));
        for (uint32_t code : { uint32_t { 'A' }, uint32_t { 'g' }, uint32_t { 0x82A0 } }) {
            const auto image = renderer->getGlyphImage(code, 0xFFFFFF, 0, 0);
            // Every key shares the face name and colours (white main, no shadow, no edge), so the
            // combined key of size, style 0 and code is the only part that differs.
            cache.put(
                CGlyphKey { "dump.ttf", 0xFFFFFF, 0, 0, CFontRenderer::combinedKey(size, 0, code) }, image);
        }
    }
    return cache;
}

std::map<uint32_t, TRectF> rectangles(const CGlyphCache& cache)
{
    // Keyed by the combined key alone; this is enough here only because sampleCache gives all its
    // entries the same face and colours.
    std::map<uint32_t, TRectF> result;
    cache.forEach(
        [&](const CGlyphKey& key, const CGlyphCache::Image& image) { result[key.combined] = image.rect; });
    return result;
}

TEST(FontCacheFile, DumpThenRestoreReproducesTheRectanglesAndPixels)
{
    const CGlyphCache original = sampleCache();
    Writes writes;
    // A prefix of "cache/" is put straight in front of each file name, so it needs its trailing
    // slash.
    dumpFontCache("cache/", into(writes), original);
    EXPECT_EQ(writes.count("cache/0.png"), 1u);
    EXPECT_EQ(writes.count("cache/1.png"), 1u);
    // No 2.png shows that the six glyphs went into exactly two atlases.
    EXPECT_EQ(writes.count("cache/2.png"), 0u);
    ASSERT_EQ(writes.count("cache/index.dat"), 1u);

    CGlyphCache restored;
    CPng png;
    EXPECT_EQ(
        restoreFontCache("cache/", *sourceOf(writes), std::make_shared<CNullRenderer>(), png, restored), 6u);
    EXPECT_EQ(rectangles(restored), rectangles(original));
    original.forEach([&](const CGlyphKey& key, const CGlyphCache::Image& image) {
        const CGlyphCache::Image* back
            = restored.find({ key.faceName, key.mainColour, key.shadowColour, key.edgeColour, key.combined });
        // Every original key must be found in the restored cache before its pixels are compared.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(test::pixelsOf(*back), test::pixelsOf(image)) << std::hex << key.combined;
    });
}

TEST(FontCacheFile, IndexUsesTheSerializerTrailerLayout)
{
    const CGlyphCache original = sampleCache();
    Writes writes;
    dumpFontCache("", into(writes), original);
    const std::vector<uint8_t>& index = writes["index.dat"];
    // At least 20 bytes, so both the 16-byte trailer and the leading 4-byte count can be read
    // without going outside the buffer.
    ASSERT_GE(index.size(), 20u);
    uint32_t bodyEnd = 0, scopes = 0, count = 0;
    // The last four bytes give the offset where the body ends; a root scope record with no fields
    // makes the whole trailer 16 bytes.
    std::memcpy(&bodyEnd, index.data() + index.size() - 4, 4);
    ASSERT_EQ(bodyEnd + 16u, index.size()) << "one root scope record without fields";
    // The first word after the body is the number of scope records, and the first word of the body
    // is the entry count.
    std::memcpy(&scopes, index.data() + bodyEnd, 4);
    std::memcpy(&count, index.data(), 4);
    EXPECT_EQ(scopes, 1u);
    EXPECT_EQ(count, 6u);
}

// Builds an index by hand: each entry names an atlas and a rectangle.
struct Entry {
    // The atlas number selects the file "<atlas>.png"; the rectangle edges are inclusive pixel
    // coordinates.
    uint32_t atlas;
    float left, top, right, bottom;
};

// The count is written first and may deliberately disagree with the entries that follow. Each
// entry is the face "face", three zero colours, a combined key counting up from 1, the atlas
// number, then left, top, right and bottom.
std::vector<uint8_t> indexOf(uint32_t count, const std::vector<Entry>& entries)
{
    CSerializer writer;
    writer.serialize(0, count);
    uint32_t code = 1;
    for (const Entry& e : entries) {
        writer.serialize(0, std::string("face"));
        for (uint32_t value : { 0u, 0u, 0u, code++, e.atlas })
            writer.serialize(0, value);
        for (float value : { e.left, e.top, e.right, e.bottom })
            writer.serialize(0, value);
    }
    CMemoryPtr memory = writer.finish();
    return std::vector<uint8_t>(memory->data(), memory->data() + memory->size());
}

TEST(FontCacheFile, EntriesThatDoNotFitTheirAtlasAreSkipped)
{
    Writes writes;
    // Atlas 0 is 64 x 32 and atlas 1 is 16 x 16. The missing 2.png ends the loading of atlas
    // images, so 3.png is never read.
    writes["bad/0.png"] = test::glyphPng(64, 32, true, 7);
    writes["bad/1.png"] = test::glyphPng(16, 16, true, 7);
    writes["bad/3.png"] = test::glyphPng(16, 16, true, 7); // after the gap: never loaded
    writes["bad/index.dat"] = indexOf(9,
        {
            { 0, 0, 0, 63, 31 }, // whole atlas 0: kept
            { 1, 2, 3, 9, 9 }, // kept
            { 5, 0, 0, 1, 1 }, // atlas 5 was not loaded
            { 3, 0, 0, 1, 1 }, // atlas 3 lies after the missing 2.png
            { 0, 60, 0, 64, 5 }, // right edge past the atlas
            { 1, -1, 0, 3, 3 }, // negative left
            { 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 3 }, // not a number
            { 0, 0.5f, 0, 3, 3 }, // not a whole pixel
        }); // the count claims 9: the data ends first
    CGlyphCache cache;
    CPng png;
    // Only the first two entries survive. The claimed count of 9 runs past the eight written
    // entries, and reading stops there without dropping what was already kept.
    EXPECT_EQ(restoreFontCache("bad/", *sourceOf(writes), nullptr, png, cache), 2u);
    EXPECT_EQ(cache.size(), 2u);
    // The first entry received combined key 1 from indexOf.
    const CGlyphCache::Image* whole = cache.find({ "face", 0, 0, 0, 1 });
    ASSERT_NE(whole, nullptr);
    // Inclusive edges 0..63 and 0..31 become a rectangle with width 63 − 0 + 1 = 64 and height 32.
    EXPECT_EQ(whole->rect, TRectF(0, 0, 64, 32));
}

TEST(FontCacheFile, DamagedOrMissingIndexesLeaveTheCacheAlone)
{
    // Bytes 4 to 7 follow the 4-byte entry count, so they hold the length of the first face name.
    std::vector<uint8_t> huge = indexOf(1, { { 0, 0, 0, 1, 1 } });
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF; // face name length of 4 GiB
    // These cases are, in order: no index file at all (an empty index is not written), three stray
    // bytes, the huge name length, and a count of 0xFFFFFFFF with no entries.
    const std::vector<std::vector<uint8_t>> indexes = { {}, { 1, 2, 3 }, huge, indexOf(0xFFFFFFFF, {}) };
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        Writes writes;
        writes["d/0.png"] = test::glyphPng(8, 8, true, 1);
        if (!indexes[i].empty())
            writes["d/index.dat"] = indexes[i];
        CGlyphCache cache;
        CPng png;
        // Each damaged index restores nothing, and the cache it was given stays empty.
        EXPECT_EQ(restoreFontCache("d/", *sourceOf(writes), nullptr, png, cache), 0u) << "index " << i;
        EXPECT_EQ(cache.size(), 0u);
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The debug server's dump goes through the engine's own file writing, folders included,
// and the Lua restore reads it back through the file factory.
TEST(FontCacheFile, DumpToDiskAndRestoreThroughTheFileFactory)
{
    auto renderer = test::freeTypeRenderer("disk.ttf");
    // The fifth argument turns on underlining, which shows up below as STYLE_UNDERLINE in the
    // combined key.
    ASSERT_FALSE(renderer->setFont("disk.ttf", 40, false, false, true, false));
    const auto image = renderer->getGlyphImage('Q', 0x123456, 0, 0);
    ASSERT_FALSE(image.isEmpty());
    // The nested folders do not exist yet, so the dump itself must create them. The trailing slash
    // is needed because file names are appended directly.
    const std::string folder = (test::makeTempDir() / "nested" / "cache").string() + "/";
    // The one-argument form dumps the process-wide glyph cache, including glyphs that earlier
    // tests in the same process left there.
    dumpFontCache(folder);
    EXPECT_TRUE(std::filesystem::exists(folder + "0.png"));
    ASSERT_TRUE(std::filesystem::exists(folder + "index.dat"));

    CGlyphCache restored;
    CPng png;
    auto files = makeFontFileSource(std::make_shared<CFileFactory>());
    // For that reason the restored count is compared with the size of the global cache, not with
    // 1.
    EXPECT_EQ(restoreFontCache(folder, *files, nullptr, png, restored), glyphCache().size());
    const CGlyphCache::Image* back = restored.find(
        { "disk.ttf", 0x123456, 0, 0, CFontRenderer::combinedKey(40, CFontRenderer::STYLE_UNDERLINE, 'Q') });
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->rect, image.rect);
    EXPECT_EQ(test::pixelsOf(*back), test::pixelsOf(image));
}

} // namespace
} // namespace velmora
