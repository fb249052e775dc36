// Shadow, edge, main glyph and underline/strike-out bars, drawn pixel by pixel into a region.
#include "render/font_styling.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

struct Colour {
    uint8_t blue, green, red;
};

Colour split(uint32_t colour)
{
    return { static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
        static_cast<uint8_t>(colour >> 16) };
}

void writePixel(uint8_t* pixel, Colour colour, uint8_t alpha)
{
    pixel[0] = colour.blue;
    pixel[1] = colour.green;
    pixel[2] = colour.red;
    pixel[3] = alpha;
}

uint8_t coverageAt(const CFont::CGlyph& glyph, int x, int y)
{
    const uint8_t* row = glyph.bits + static_cast<std::ptrdiff_t>(y) * glyph.pitch;
    return glyph.bytesPerPixel == 4 ? row[x * 4 + 3] : row[x];
}

// Calls draw(regionX, regionY, bitmapX, bitmapY) for every bitmap pixel at the offset that
// lands inside the region.
template <class Draw>
void forEachBitmapPixel(const CFont::CGlyph& glyph, const CGlyphRegion& region, int offset, Draw draw)
{
    if (!glyph.bits)
        return;
    const int originX = glyph.left + offset;
    const int originY = glyph.top + offset;
    const int firstX = std::max(0, -originX), lastX = std::min(glyph.width, region.width - originX);
    const int firstY = std::max(0, -originY), lastY = std::min(glyph.rows, region.height - originY);
    for (int y = firstY; y < lastY; ++y)
        for (int x = firstX; x < lastX; ++x)
            draw(originX + x, originY + y, x, y);
}

// Rows start + i for i < size, across the whole width; a bar stops at its first row outside.
void drawBar(const CGlyphRegion& region, int start, int32_t size, Colour colour)
{
    for (int32_t i = 0; i < size; ++i) {
        const int64_t row = int64_t { start } + i;
        if (row < 0 || row >= region.height)
            break;
        for (int x = 0; x < region.width; ++x)
            writePixel(region.pixel(x, static_cast<int>(row)), colour, 255);
    }
}

void drawBars(const CGlyphBars& bars, const CGlyphRegion& region, int offset, Colour colour)
{
    if (bars.underline)
        drawBar(region, offset + bars.underlinePosition, bars.underlineSize, colour);
    if (bars.strikeout)
        drawBar(region, offset + bars.strikeoutPosition, bars.strikeoutSize, colour);
}

void drawShadow(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const int offset = style.edge ? 3 : 1;
    const Colour colour = split(style.shadowColour);
    forEachBitmapPixel(glyph, region, offset, [&](int rx, int ry, int bx, int by) {
        writePixel(region.pixel(rx, ry), colour, coverageAt(glyph, bx, by));
    });
    drawBars(bars, region, offset, colour);
}

void markEdgeBar(std::vector<uint8_t>& mask, const CGlyphRegion& region, int32_t position, int32_t size)
{
    for (int32_t i = 0; i < size; ++i) {
        const int64_t row = int64_t { position } + i;
        if (row < 0 || row >= region.height)
            break;
        std::fill_n(mask.begin() + row * region.width, region.width, uint8_t { 255 });
        if (row + 2 < region.height)
            std::fill_n(mask.begin() + (row + 2) * region.width, region.width, uint8_t { 255 });
    }
}

// The outline mask: every covered pixel spread over its 3 x 3 neighbourhood, bars doubled.
std::vector<uint8_t> edgeMask(const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphRegion& region)
{
    std::vector<uint8_t> mask(static_cast<std::size_t>(region.width) * region.height, 0);
    forEachBitmapPixel(glyph, region, 0, [&](int rx, int ry, int bx, int by) {
        const uint8_t coverage = coverageAt(glyph, bx, by);
        if (coverage == 0)
            return;
        for (int j = 0; j < 3 && ry + j < region.height; ++j)
            for (int i = 0; i < 3 && rx + i < region.width; ++i) {
                uint8_t& value = mask[static_cast<std::size_t>(ry + j) * region.width + rx + i];
                value = std::max(value, coverage);
            }
    });
    if (bars.underline)
        markEdgeBar(mask, region, bars.underlinePosition, bars.underlineSize);
    if (bars.strikeout)
        markEdgeBar(mask, region, bars.strikeoutPosition, bars.strikeoutSize);
    return mask;
}

void drawEdge(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const std::vector<uint8_t> mask = edgeMask(glyph, bars, region);
    const Colour colour = split(style.edgeColour);
    for (int y = 0; y < region.height; ++y)
        for (int x = 0; x < region.width; ++x) {
            const uint8_t alpha = mask[static_cast<std::size_t>(y) * region.width + x];
            if (style.shadow)
                compositeOver(region.pixel(x, y), colour.blue, colour.green, colour.red, alpha);
            else
                writePixel(region.pixel(x, y), colour, alpha);
        }
}

void drawMain(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const int offset = style.edge ? 1 : 0;
    const Colour colour = split(style.mainColour);
    const bool over = style.shadow || style.edge;
    forEachBitmapPixel(glyph, region, offset, [&](int rx, int ry, int bx, int by) {
        uint8_t* target = region.pixel(rx, ry);
        const uint8_t* source
            = glyph.bits + static_cast<std::ptrdiff_t>(by) * glyph.pitch + bx * glyph.bytesPerPixel;
        if (glyph.bytesPerPixel == 4) {
            if (over)
                compositeOver(target, source[0], source[1], source[2], source[3]);
            else
                std::copy_n(source, 4, target);
        } else if (over) {
            compositeOver(target, colour.blue, colour.green, colour.red, source[0]);
        } else {
            writePixel(target, colour, source[0]);
        }
    });
    drawBars(bars, region, offset, colour);
}

} // namespace

void compositeOver(uint8_t* pixel, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha)
{
    const int s = alpha;
    const int a = pixel[3];
    const int result = s + ((a * (255 - s)) >> 8);
    pixel[3] = static_cast<uint8_t>(result);
    if (result == 0)
        return;
    const float scale = static_cast<float>(result) / 255.0f;
    const uint8_t source[3] = { blue, green, red };
    for (int c = 0; c < 3; ++c) {
        const int kept = (((pixel[c] * a) >> 8) * (255 - s)) >> 8;
        const float value = static_cast<float>(kept + (source[c] * s) / 256) / scale;
        pixel[c] = static_cast<uint8_t>(std::min(255.0f, value));
    }
}

void drawStyledGlyph(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    if (style.shadow)
        drawShadow(glyph, bars, style, region);
    if (style.edge)
        drawEdge(glyph, bars, style, region);
    drawMain(glyph, bars, style, region);
}

} // namespace velmora
