// Shelf packing of glyph boxes into 512 x 512 atlas surfaces.
#include "render/font_atlas.h"

#include "base/log.h"
#include "render/memory_pages.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace velmora {

// Text whose colour animates fills an atlas every few dozen glyphs while the glyph cache
// evicts the oldest. Fresh memory costs a page fault per 4 KB, and on a virtual machine a
// second, hidden one on the first write; that is more than drawing the glyphs. So the pixels
// of the last surface nobody holds any more wait here for the next surface. The spare is
// shared by the size buckets: the cache evicts the least recently used atlas of any bucket,
// and a spare per bucket let the pixels of one bucket go back to the system while another
// took fresh pages. One surface at most: the budget stays the cache's, plus one atlas.
class CFontRenderer::CAtlas::CSpare {
public:
    SurfacePtr take(const RendererPtr& renderer, int width, int height)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Surfaces belong to the renderer that made them (a GPU surface to its device).
        const bool sameRenderer = !owner.owner_before(renderer) && !renderer.owner_before(owner)
            && (renderer == nullptr || !owner.expired());
        if (!pixels || !sameRenderer || pixels->getWidth() != width || pixels->getHeight() != height)
            return nullptr;
        return std::move(pixels);
    }
    void keep(SurfacePtr unused, const std::weak_ptr<IGraphicsRenderer>& maker)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (pixels)
            return;
        pixels.swap(unused);
        owner = maker;
    }

private:
    std::mutex lock;
    SurfacePtr pixels;
    std::weak_ptr<IGraphicsRenderer> owner;
};

namespace {

// The surface as handed out: when its last holder lets go, its pixels go to the spare
// rather than back to the system (if the spare is still there to use them).
SurfacePtr handOut(SurfacePtr pixels, const std::shared_ptr<CFontRenderer::CAtlas::CSpare>& spare,
    const RendererPtr& renderer)
{
    ISurface* raw = pixels.get();
    std::weak_ptr<CFontRenderer::CAtlas::CSpare> home = spare;
    std::weak_ptr<IGraphicsRenderer> maker = renderer;
    return SurfacePtr(raw,
        [pixels = std::move(pixels), home = std::move(home), maker = std::move(maker)](ISurface*) mutable {
            if (const auto spare = home.lock())
                spare->keep(std::move(pixels), maker);
            pixels.reset();
        });
}

std::map<int, std::unique_ptr<CFontRenderer::CAtlas>>& atlasTable()
{
    static std::map<int, std::unique_ptr<CFontRenderer::CAtlas>> atlases;
    return atlases;
}

} // namespace

CFontRenderer::CAtlas::CAtlas(
    RendererPtr atlasRenderer, int atlasWidth, int atlasHeight, std::shared_ptr<CSpare> sharedSpare)
    : renderer(std::move(atlasRenderer))
    , spare(sharedSpare ? std::move(sharedSpare) : makeSpare())
    , width(atlasWidth)
    , height(atlasHeight)
{
}

std::shared_ptr<CFontRenderer::CAtlas::CSpare> CFontRenderer::CAtlas::makeSpare()
{
    return std::make_shared<CSpare>();
}

bool CFontRenderer::CAtlas::newSurface()
{
    // The surface we leave keeps its glyphs for the cache; what no glyph reached is cleared now.
    clearUnusedRows();
    SurfacePtr next = spare->take(renderer, width, height);
    if (next) {
        // Cleared row by row as shelves reach it, just before their glyphs are drawn: one
        // clear of the whole megabyte up front left those rows out of the cache again by the
        // time their glyphs came.
        next->lock();
        clearedRows = 0;
    } else {
        next = renderer ? renderer->createSurface() : std::make_shared<CSurface>();
        if (!next || next->create(width, height, ISurface::PIXEL_A8R8G8B8, 0)) {
            logMessage(LOG_ERROR, "font: cannot create a %dx%d glyph atlas", width, height);
            return true;
        }
        // create hands back zeroed pixels (ISurface's contract), so a fresh atlas is already
        // transparent: a second clear of 1 MB per atlas was most of a cold glyph's cost. Its
        // pages are mapped here in one call: left to fault one by one as glyphs land, they
        // cost more than rasterising the glyphs.
        next->lock();
        std::uint8_t* first = next->getLine(0);
        const std::size_t pitch = std::size_t(next->getPitch());
        if (first && next->getLine(height - 1) == first + pitch * std::size_t(height - 1))
            populatePages(first, pitch * std::size_t(height));
        clearedRows = height;
    }
    surface = handOut(std::move(next), spare, renderer);
    x = 0;
    y = 0;
    return false;
}

void CFontRenderer::CAtlas::clearRowsThrough(int lastRow)
{
    lastRow = std::min(lastRow, height - 1);
    if (!surface || clearedRows > lastRow)
        return;
    const std::size_t bytes = std::size_t(surface->getPitch());
    for (int row = clearedRows; row <= lastRow; ++row) {
        if (std::uint8_t* line = surface->getLine(row))
            std::memset(line, 0, bytes);
    }
    clearedRows = lastRow + 1;
}

void CFontRenderer::CAtlas::clearUnusedRows()
{
    clearRowsThrough(height - 1);
}

bool CFontRenderer::CAtlas::allocate(int w, int h, SurfacePtr& regionSurface, TRectI& region)
{
    if (w < 0 || h < 0 || w > width || h > height) {
        logMessage(LOG_ERROR, "font: glyph box %dx%d does not fit a %dx%d atlas", w, h, width, height);
        return true;
    }
    if (!surface && newSurface())
        return true;
    if (x + w > width) {
        y = y + shelfHeight + 1;
        x = 0;
        shelfHeight = 0;
    }
    // The shelf height survives a new surface, as it always has: the first shelf of the next
    // surface may stand a little lower than needed, which layouts never see.
    if (y + h > height && newSurface())
        return true;
    shelfHeight = std::max(shelfHeight, h);
    regionSurface = surface;
    region = TRectI(x, y, w, h);
    x = x + w + 1;
    // The box and the row under it (what a filtered draw of the box may read) are cleared.
    clearRowsThrough(y + h);
    return false;
}

CFontRenderer::CAtlas& atlasForSize(int size, const RendererPtr& renderer)
{
    static const std::shared_ptr<CFontRenderer::CAtlas::CSpare> spare = CFontRenderer::CAtlas::makeSpare();
    std::unique_ptr<CFontRenderer::CAtlas>& atlas = atlasTable()[size / 8];
    if (!atlas)
        atlas = std::make_unique<CFontRenderer::CAtlas>(
            renderer, CFontRenderer::CAtlas::SIDE, CFontRenderer::CAtlas::SIDE, spare);
    return *atlas;
}

void clearUnusedAtlasRows()
{
    for (auto& [bucket, atlas] : atlasTable())
        atlas->clearUnusedRows();
}

} // namespace velmora
