// Glyph atlases: 512 x 512 surfaces filled shelf by shelf, one current atlas per size bucket.
#pragma once

#include "render/font_renderer.h"

namespace velmora {

class CFontRenderer::CAtlas {
public:
    static constexpr int SIDE = 512;

    explicit CAtlas(RendererPtr renderer, int width = SIDE, int height = SIDE);

    // Error flag. Takes a w x h region (fully transparent) and names its surface and rectangle.
    // A box larger than a surface is refused: it would be written past the atlas.
    bool allocate(int w, int h, SurfacePtr& surface, TRectI& region);

    const SurfacePtr& getSurface() const { return surface; }

    // The pixels of an atlas surface nobody holds any more, kept for the atlas's next surface.
    class CSpare;

private:
    bool newSurface();
    void prefetchNextBox(int w, int h);

    RendererPtr renderer;
    std::shared_ptr<CSpare> spare;
    int width;
    int height;
    SurfacePtr surface;
    int x = 0;
    int y = 0;
    int shelfHeight = 0;
};

// The process-wide atlas of a size bucket (font size / 8), made on first need.
CFontRenderer::CAtlas& atlasForSize(int size, const RendererPtr& renderer);

} // namespace velmora
