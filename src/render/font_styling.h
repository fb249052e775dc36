// Drawing a styled glyph (shadow, edge, main glyph, bars) into an atlas region.
#pragma once

#include "render/font.h"

#include <cstdint>

namespace velmora {

// A W x H box of B, G, R, A pixels inside an atlas surface; every write is clipped to it.
struct CGlyphRegion {
    uint8_t* origin = nullptr; // top-left pixel
    int pitch = 0;
    int width = 0;
    int height = 0;

    uint8_t* pixel(int x, int y) const { return origin + static_cast<std::ptrdiff_t>(y) * pitch + x * 4; }
};

// The bar metrics read from the back-end after getGlyph.
struct CGlyphBars {
    int32_t underlineSize = 0;
    int32_t underlinePosition = 0;
    int32_t strikeoutSize = 0;
    int32_t strikeoutPosition = 0;
    bool underline = false;
    bool strikeout = false;
};

struct CGlyphStyle {
    bool shadow = false;
    bool edge = false;
    uint32_t mainColour = 0;
    uint32_t shadowColour = 0;
    uint32_t edgeColour = 0;
};

// Over-composites a straight-alpha source onto a pixel, in the engine's own integer and
// single-precision steps (pictures of shipped games depend on the exact bytes).
void compositeOver(uint8_t* pixel, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha);

// Draws the whole styled glyph into the fresh (transparent) region.
void drawStyledGlyph(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region);

} // namespace velmora
