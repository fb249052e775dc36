// Writing the glyph cache as a font cache folder and reading one back, checking every entry.
#include "render/font_cache_file.h"

#include "base/log.h"
#include "render/font_atlas.h"
#include "render/png_loader.h"
#include "storage/file.h"
#include "storage/serializer.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace velmora {

namespace {

// The first-met order of the atlases the entries point into.
std::map<const ISurface*, uint32_t> numberAtlases(const CGlyphCache& cache, std::vector<SurfacePtr>& order)
{
    std::map<const ISurface*, uint32_t> numbers;
    cache.forEach([&](const CGlyphKey&, const CGlyphCache::Image& image) {
        // emplace succeeds only for a surface not yet numbered, so its number is the current
        // length of order and it is pushed once. For example, entries on surfaces A, B, A give A →
        // 0, B → 1 and order {A, B}.
        if (numbers.emplace(image.surface.get(), static_cast<uint32_t>(order.size())).second)
            order.push_back(image.surface);
    });
    return numbers;
}

void writeAtlases(
    const std::string& folder, const std::vector<SurfacePtr>& atlases, const FontCacheWriter& writer)
{
    CPng png;
    // The file number n is the atlas's position in order, the same number writeIndex stores for
    // its entries, so a restore pairs them back up.
    for (std::size_t n = 0; n < atlases.size(); ++n) {
        CPng::COutputBuffer output(102400);
        const std::string path = folder + std::to_string(n) + ".png";
        // A failed encode or write only logs, and the loop goes on. The index still names that
        // number, and a restore stops at the first number that does not open, so entries of that
        // atlas and of every later one are dropped.
        if (png.savePng(*atlases[n], output, -1) || writer(path, output.data(), output.size()))
            logMessage(LOG_ERROR, "font: cannot write %s", path.c_str());
    }
}

void writeIndex(const std::string& folder, const CGlyphCache& cache,
    const std::map<const ISurface*, uint32_t>& numbers, const FontCacheWriter& writer)
{
    CSerializer index;
    // The count comes first. Then, for each entry: the face name, the four key words and the atlas
    // number, then left, top, right and bottom. readEntry expects this field order.
    index.serialize(0, static_cast<uint32_t>(cache.size()));
    cache.forEach([&](const CGlyphKey& key, const CGlyphCache::Image& image) {
        index.serialize(0, key.faceName);
        // numbers came from a walk of this same cache, so at finds a number for every entry's
        // surface.
        for (uint32_t value : { key.mainColour, key.shadowColour, key.edgeColour, key.combined,
                 numbers.at(image.surface.get()) })
            index.serialize(0, value);
        // A restore turns these edges back into a size as right - left + 1 and bottom - top + 1.
        for (float value :
            { image.rect.getLeft(), image.rect.getTop(), image.rect.getRight(), image.rect.getBottom() })
            index.serialize(0, value);
    });
    CMemoryPtr bytes = index.finish();
    const std::string path = folder + "index.dat";
    // A finish that yields nothing and a failed write are logged alike; the caller is not told.
    if (!bytes || writer(path, bytes->data(), bytes->size()))
        logMessage(LOG_ERROR, "font: cannot write %s", path.c_str());
}

// This is the default writer. Its error flag is set when the file cannot be created or fewer than
// size bytes were written.
bool writeFile(const std::string& path, const uint8_t* data, std::size_t size)
{
    FileHandle handle;
    if (createFileForWriting(path, &handle))
        return true;
    return std::fwrite(data, 1, size, handle.get()) != size;
}

std::vector<SurfacePtr> loadAtlases(
    const std::string& folder, IFontFileSource& files, const RendererPtr& renderer, IImageLoader& images)
{
    std::vector<SurfacePtr> atlases;
    for (;;) {
        // Atlases are numbered from 0 with no gaps. The first number that does not open ends the
        // list, so a missing 1.png hides 2.png and every later one.
        std::shared_ptr<IFontData> file = files.open(folder + std::to_string(atlases.size()) + ".png");
        if (!file)
            break;
        // The surface comes from the renderer when there is one, otherwise it is an in-memory
        // CSurface.
        SurfacePtr surface = renderer ? renderer->createSurface() : std::make_shared<CSurface>();
        std::vector<uint8_t> bytes;
        // A surface whose decoding failed stays empty; the bounds check then skips its entries.
        if (surface && !readWholeFontFile(*file, bytes))
            images.decode(*surface, bytes.data(), bytes.size());
        // Every number that opened gets a slot, even when no surface was made or decoding failed.
        // Later atlas numbers therefore keep their positions in the vector.
        atlases.push_back(surface ? surface : std::make_shared<CSurface>());
    }
    return atlases;
}

struct CIndexEntry {
    CGlyphKey key;
    uint32_t atlas = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
};

// Error flag: the data ended (or lied about a length) before the entry was complete.
bool readEntry(CSerializer& index, CIndexEntry& entry)
{
    uint32_t length = 0;
    // The length is checked against what the stream has left before the resize. A corrupt length
    // such as 0xFFFFFFFF fails here instead of allocating 4 GB.
    if (index.readBytes(&length, 4) || length > index.getStream().getRemaining())
        return true;
    entry.key.faceName.resize(length);
    if (length != 0 && index.readBytes(entry.key.faceName.data(), length))
        return true;
    // The five 32-bit words follow in the order writeIndex wrote them. A short read of any of them
    // ends the whole restore, not just this entry.
    for (uint32_t* value : { &entry.key.mainColour, &entry.key.shadowColour, &entry.key.edgeColour,
             &entry.key.combined, &entry.atlas })
        if (index.readBytes(value, 4))
            return true;
    for (float* value : { &entry.left, &entry.top, &entry.right, &entry.bottom })
        if (index.readBytes(value, 4))
            return true;
    return false;
}

// The rectangle must lie inside the loaded atlas, in whole pixels.
bool entryFits(const CIndexEntry& entry, const std::vector<SurfacePtr>& atlases)
{
    // An atlas number past the loaded ones is rejected. For example, 2 is rejected when only 0.png
    // and 1.png opened.
    if (entry.atlas >= atlases.size())
        return false;
    const ISurface& atlas = *atlases[entry.atlas];
    // NaN, infinities and fractions are refused first, so the comparisons below work on whole
    // numbers.
    for (float value : { entry.left, entry.top, entry.right, entry.bottom })
        if (!std::isfinite(value) || value != std::floor(value))
            return false;
    // right may equal left - 1, and bottom may equal top - 1; this gives a box of size 0. For
    // example, left 10 and right 9 give width 9 - 10 + 1 = 0.
    return entry.left >= 0 && entry.top >= 0 && entry.right >= entry.left - 1 && entry.bottom >= entry.top - 1
        && entry.right < atlas.getWidth() && entry.bottom < atlas.getHeight();
}

} // namespace

void dumpFontCache(const std::string& folder, const FontCacheWriter& writer, const CGlyphCache& cache)
{
    // A reused atlas clears its rows only as glyphs reach them; the picture written is whole.
    clearUnusedAtlasRows();
    std::vector<SurfacePtr> atlases;
    // Numbering walks the cache before either write, so the PNG names and the numbers in the index
    // agree.
    const std::map<const ISurface*, uint32_t> numbers = numberAtlases(cache, atlases);
    writeAtlases(folder, atlases, writer);
    writeIndex(folder, cache, numbers, writer);
}

void dumpFontCache(const std::string& folder)
{
    // This form writes the process-wide glyph cache through writeFile.
    dumpFontCache(folder, writeFile, glyphCache());
}

std::size_t restoreFontCache(const std::string& folder, IFontFileSource& files, const RendererPtr& renderer,
    IImageLoader& images, CGlyphCache& cache)
{
    // Atlases are loaded before the index is opened. A missing or unreadable index then returns 0,
    // and no entry refers to them.
    const std::vector<SurfacePtr> atlases = loadAtlases(folder, files, renderer, images);
    std::shared_ptr<IFontData> file = files.open(folder + "index.dat");
    std::vector<uint8_t> bytes;
    // An index longer than UINT32_MAX bytes is refused, the same as a missing or unreadable one.
    if (!file || readWholeFontFile(*file, bytes) || bytes.size() > UINT32_MAX)
        return 0;
    auto buffer = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    CSerializer index;
    // Error flag: bytes that do not parse in the trailer layout restore nothing.
    if (index.beginRead(CSerializer::LAYOUT_TRAILER, std::make_shared<CMemory>(buffer, buffer->size())))
        return 0;
    uint32_t count = 0;
    index.deserialize(0, count);
    std::size_t entered = 0;
    // The count is only a bound: the loop ends with the data, whatever the count claims.
    for (uint32_t i = 0; i < count; ++i) {
        CIndexEntry entry;
        // A record cut short stops the walk, because later fields can no longer be told apart.
        if (readEntry(index, entry))
            break;
        // A record that reads whole but falls outside its atlas is dropped on its own, and the
        // next one is still read.
        if (!entryFits(entry, atlases))
            continue;
        // Stored edges are inclusive, so a size is the edge difference plus one. For example, left
        // 4 and right 19 give width 16.
        cache.put(entry.key,
            { atlases[entry.atlas],
                TRectF(entry.left, entry.top, entry.right - entry.left + 1, entry.bottom - entry.top + 1) });
        ++entered;
    }
    // A note is logged only when entries were dropped or the data ended early. count is still the
    // number the file claimed.
    if (entered != count)
        logMessage(
            LOG_NOTE, "font: %zu of %u cached glyphs restored from %s", entered, count, folder.c_str());
    return entered;
}

std::size_t restoreFontCache(
    const std::string& folder, IFontFileSource& files, const RendererPtr& renderer, IImageLoader& images)
{
    return restoreFontCache(folder, files, renderer, images, glyphCache());
}

} // namespace velmora
