// Shelf packing of glyph boxes into 512 x 512 atlas surfaces.
#include "render/font_atlas.h"

#include "base/log.h"
#include "render/memory_pages.h"

#include <algorithm>
#include <map>

namespace velmora {

CFontRenderer::CAtlas::CAtlas(RendererPtr atlasRenderer, int atlasWidth, int atlasHeight)
    : renderer(std::move(atlasRenderer))
    , width(atlasWidth)
    , height(atlasHeight)
{
}

bool CFontRenderer::CAtlas::newSurface()
{
    SurfacePtr next = renderer ? renderer->createSurface() : std::make_shared<CSurface>();
    if (!next || next->create(width, height, ISurface::PIXEL_A8R8G8B8, 0)) {
        logMessage(LOG_ERROR, "font: cannot create a %dx%d glyph atlas", width, height);
        return true;
    }
    // create hands back zeroed pixels (ISurface's contract), so a fresh atlas is already
    // transparent: a second clear of 1 MB per atlas was most of a cold glyph's cost. Its
    // pages are mapped here in one call: left to fault one by one as glyphs land, they cost
    // more than rasterising the glyphs.
    next->lock();
    std::uint8_t* first = next->getLine(0);
    const std::size_t pitch = std::size_t(next->getPitch());
    if (first && next->getLine(height - 1) == first + pitch * std::size_t(height - 1))
        populatePages(first, pitch * std::size_t(height));
    surface = std::move(next);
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
    return false;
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
