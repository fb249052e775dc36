// Shelf packing of glyph boxes into 512 x 512 atlas surfaces.
#include "render/font_atlas.h"

#include "base/log.h"
#include "render/memory_pages.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace velmora {

// Text whose colour animates fills an atlas every few dozen glyphs while the glyph cache
// evicts the oldest. A fresh surface costs a page fault per 4 KB (in one call, yet still more
// than drawing its glyphs), so the pixels of the last surface nobody holds any more wait here
// for the next one, which then costs one clear. One surface at most: the budget stays the
// cache's, plus one atlas.
class CFontRenderer::CAtlas::CSpare {
public:
    SurfacePtr take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::move(pixels);
    }
    void keep(SurfacePtr unused)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!pixels)
            pixels.swap(unused);
    }

private:
    std::mutex lock;
    SurfacePtr pixels;
};

namespace {

// The surface as handed out: when its last holder lets go, its pixels go to the spare
// rather than back to the system (if the atlas is still there to use them).
SurfacePtr handOut(SurfacePtr pixels, const std::shared_ptr<CFontRenderer::CAtlas::CSpare>& spare)
{
    ISurface* raw = pixels.get();
    std::weak_ptr<CFontRenderer::CAtlas::CSpare> home = spare;
    return SurfacePtr(raw, [pixels = std::move(pixels), home = std::move(home)](ISurface*) mutable {
        if (const auto spare = home.lock())
            spare->keep(std::move(pixels));
        pixels.reset();
    });
}

} // namespace

CFontRenderer::CAtlas::CAtlas(RendererPtr atlasRenderer, int atlasWidth, int atlasHeight)
    : renderer(std::move(atlasRenderer))
    , spare(std::make_shared<CSpare>())
    , width(atlasWidth)
    , height(atlasHeight)
{
}

bool CFontRenderer::CAtlas::newSurface()
{
    SurfacePtr next = spare->take();
    if (next) {
        next->lock();
        next->clear();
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
    }
    surface = handOut(std::move(next), spare);
    x = 0;
    y = 0;
    return false;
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
    prefetchNextBox(w, h);
    return false;
}

void CFontRenderer::CAtlas::prefetchNextBox(int w, int h)
{
    // The next glyph most likely lands just right of this one, in rows no glyph has touched
    // since the atlas was made: they are asked for now and arrive while that glyph is
    // rasterised, where each of its rows would otherwise stall on memory.
    if (x + w > width || y + h > height)
        return;
    for (int row = y; row < y + h; ++row) {
        const std::uint8_t* line = surface->getLine(row);
        if (!line)
            return;
        for (int column = x; column < x + w; column += 16)
            __builtin_prefetch(line + std::size_t(column) * 4, 1);
        __builtin_prefetch(line + std::size_t(x + w - 1) * 4, 1);
    }
}

CFontRenderer::CAtlas& atlasForSize(int size, const RendererPtr& renderer)
{
    static std::map<int, std::unique_ptr<CFontRenderer::CAtlas>> atlases;
    std::unique_ptr<CFontRenderer::CAtlas>& atlas = atlases[size / 8];
    if (!atlas)
        atlas = std::make_unique<CFontRenderer::CAtlas>(renderer);
    return *atlas;
}

} // namespace velmora
