// Glyph atlases: 512 x 512 surfaces filled shelf by shelf, one current atlas per size bucket.
#pragma once

#include "render/font_renderer.h"

#include <memory>

namespace velmora {

class CFontRenderer::CAtlas {
public:
    static constexpr int SIDE = 512;

    // The pixels of atlas surfaces nobody holds any more, kept for the next surface of any
    // atlas that shares the spare.
    class CSpare;
    static std::shared_ptr<CSpare> makeSpare();

    // Atlases that share a spare lend each other the pixels of surfaces they dropped; without
    // one the atlas keeps its own.
    explicit CAtlas(
        RendererPtr renderer, int width = SIDE, int height = SIDE, std::shared_ptr<CSpare> spare = nullptr);

    // Error flag. Takes a w x h region (fully transparent) and names its surface and rectangle.
    // A box larger than a surface is refused: it would be written past the atlas.
    bool allocate(int w, int h, SurfacePtr& surface, TRectI& region);

    const SurfacePtr& getSurface() const { return surface; }

    // Clears the rows of the current surface that no region has reached yet, so that the whole
    // surface reads as transparent outside its regions (a written font cache shows it whole).
    void clearUnusedRows();

private:
    bool newSurface();
    void clearRowsThrough(int lastRow);

    RendererPtr renderer;
    std::shared_ptr<CSpare> spare;
    int width;
    int height;
    SurfacePtr surface;
    int x = 0;
    int y = 0;
    int shelfHeight = 0;
    // Rows below this one of a reused surface may still hold the glyphs of its last life.
    int clearedRows = 0;
};

// The process-wide atlas of a size bucket (font size / 8), made on first need. All of them
// share one spare.
CFontRenderer::CAtlas& atlasForSize(int size, const RendererPtr& renderer);

// clearUnusedRows on every process-wide atlas.
void clearUnusedAtlasRows();

} // namespace velmora
