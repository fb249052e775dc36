// Shadow, edge, main glyph and underline/strike-out bars, drawn pixel by pixel into a region.
#include "render/font_styling.h"

#include <algorithm>
#include <cstring>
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

// A bitmap pixel's coverage: the byte itself, or the alpha byte of a four-byte pixel.
uint8_t coverageOf(const uint8_t* bitmapPixel, int bytesPerPixel)
{
    return bytesPerPixel == 4 ? bitmapPixel[3] : bitmapPixel[0];
}

// Calls drawRow(regionX, regionY, bitmapPixel, count) for every bitmap row at the offset, cut
// to the part that lands inside the region: count pixels from (regionX, regionY) on, and from
// bitmapPixel on (glyph.bytesPerPixel bytes each).
template <class DrawRow>
void forEachBitmapRow(const CFont::CGlyph& glyph, const CGlyphRegion& region, int offset, DrawRow drawRow)
{
    if (!glyph.bits)
        return;
    const int originX = glyph.left + offset;
    const int originY = glyph.top + offset;
    const int firstX = std::max(0, -originX), lastX = std::min(glyph.width, region.width - originX);
    const int firstY = std::max(0, -originY), lastY = std::min(glyph.rows, region.height - originY);
    if (firstX >= lastX)
        return;
    for (int y = firstY; y < lastY; ++y)
        drawRow(originX + firstX, originY + y,
            glyph.bits + static_cast<std::ptrdiff_t>(y) * glyph.pitch + firstX * glyph.bytesPerPixel,
            lastX - firstX);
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
    const int step = glyph.bytesPerPixel;
    forEachBitmapRow(glyph, region, offset, [&](int regionX, int regionY, const uint8_t* in, int count) {
        uint8_t* out = region.pixel(regionX, regionY);
        for (int x = 0; x < count; ++x)
            writePixel(out + x * 4, colour, coverageOf(in + x * step, step));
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

// The outline mask: every covered pixel spread over its 3 x 3 neighbourhood (right and down),
// bars doubled. The 3 x 3 maximum is taken as a maximum over three columns, then over three
// rows: the same bytes for a fraction of the work. Bitmap pixels outside the region spread
// nothing, as before.
std::vector<uint8_t> edgeMask(const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphRegion& region)
{
    const int width = region.width;
    std::vector<uint8_t> mask(static_cast<std::size_t>(width) * region.height, 0);
    const int step = glyph.bytesPerPixel;
    forEachBitmapRow(glyph, region, 0, [&](int regionX, int regionY, const uint8_t* in, int count) {
        uint8_t* row = mask.data() + static_cast<std::size_t>(regionY) * width + regionX;
        for (int x = 0; x < count; ++x)
            row[x] = coverageOf(in + x * step, step);
    });
    for (int y = 0; y < region.height; ++y) {
        uint8_t* row = mask.data() + static_cast<std::size_t>(y) * width;
        for (int x = width - 1; x >= 0; --x) {
            const uint8_t left = x >= 1 ? row[x - 1] : 0, further = x >= 2 ? row[x - 2] : 0;
            row[x] = std::max({ row[x], left, further });
        }
    }
    for (int y = region.height - 1; y >= 1; --y) {
        uint8_t* row = mask.data() + static_cast<std::size_t>(y) * width;
        const uint8_t* above = row - width;
        const uint8_t* further = y >= 2 ? above - width : above;
        for (int x = 0; x < width; ++x)
            row[x] = std::max({ row[x], above[x], further[x] });
    }
    if (bars.underline)
        markEdgeBar(mask, region, bars.underlinePosition, bars.underlineSize);
    if (bars.strikeout)
        markEdgeBar(mask, region, bars.strikeoutPosition, bars.strikeoutSize);
    return mask;
}

// compositeOver of one colour at many alphas, for a whole pass over a glyph box. The result
// depends only on the pixel before and the alpha, and a glyph box is mostly made of a few such
// pairs (clear, under solid ink, under the same outline), so the answers are remembered; an
// opaque source gives the same pixel whatever lay below, and clear over clear changes nothing.
class COverPainter {
public:
    explicit COverPainter(Colour colour)
        : colour(colour)
    {
        uint8_t solid[4] = { 0, 0, 0, 0 };
        compositeOver(solid, colour.blue, colour.green, colour.red, 255);
        opaque = load(solid);
        for (Memo& memo : memos)
            memo.key = NO_KEY;
    }

    void paint(uint8_t* pixel, uint8_t alpha)
    {
        const uint32_t before = load(pixel);
        if (alpha == 255) {
            store(pixel, opaque);
            return;
        }
        if (alpha == 0 && (before >> 24) == 0)
            return;
        const uint64_t key = before | (uint64_t { alpha } << 32);
        Memo& memo = memos[((before * 0x9E3779B1u) >> 26 ^ alpha) & (MEMO_COUNT - 1)];
        if (memo.key != key) {
            compositeOver(pixel, colour.blue, colour.green, colour.red, alpha);
            memo.key = key;
            memo.after = load(pixel);
            return;
        }
        store(pixel, memo.after);
    }

    // count pixels from out on, each at its alpha. Eight alphas at a time are checked for the
    // two cases that fill most of a glyph box: nothing at all, and solid ink.
    void paintRow(uint8_t* out, const uint8_t* alphas, int count)
    {
        int x = 0;
        for (; x + 8 <= count; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, alphas + x, 8);
            if (eight == ~uint64_t { 0 }) {
                for (int i = 0; i < 8; ++i)
                    store(out + (x + i) * 4, opaque);
            } else {
                for (int i = 0; i < 8; ++i)
                    paint(out + (x + i) * 4, alphas[x + i]);
            }
        }
        for (; x < count; ++x)
            paint(out + x * 4, alphas[x]);
    }

private:
    static constexpr int MEMO_COUNT = 64;
    static constexpr uint64_t NO_KEY = ~uint64_t { 0 }; // alphas are bytes: no real key has it
    struct Memo {
        uint64_t key;
        uint32_t after;
    };

    static uint32_t load(const uint8_t* pixel)
    {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        return value;
    }
    static void store(uint8_t* pixel, uint32_t value) { std::memcpy(pixel, &value, 4); }

    Colour colour;
    uint32_t opaque = 0;
    Memo memos[MEMO_COUNT];
};

void drawEdge(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const std::vector<uint8_t> mask = edgeMask(glyph, bars, region);
    const Colour colour = split(style.edgeColour);
    COverPainter painter(colour);
    for (int y = 0; y < region.height; ++y) {
        const uint8_t* alphas = mask.data() + static_cast<std::size_t>(y) * region.width;
        uint8_t* out = region.pixel(0, y);
        if (style.shadow) {
            painter.paintRow(out, alphas, region.width);
        } else {
            for (int x = 0; x < region.width; ++x)
                writePixel(out + x * 4, colour, alphas[x]);
        }
    }
}

void drawMain(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const int offset = style.edge ? 1 : 0;
    const Colour colour = split(style.mainColour);
    const bool over = style.shadow || style.edge;
    if (glyph.bytesPerPixel == 4) {
        forEachBitmapRow(glyph, region, offset, [&](int regionX, int regionY, const uint8_t* in, int count) {
            uint8_t* out = region.pixel(regionX, regionY);
            if (!over) {
                std::copy_n(in, std::size_t(count) * 4, out);
                return;
            }
            for (int x = 0; x < count; ++x)
                compositeOver(out + x * 4, in[x * 4], in[x * 4 + 1], in[x * 4 + 2], in[x * 4 + 3]);
        });
    } else if (over) {
        COverPainter painter(colour);
        forEachBitmapRow(glyph, region, offset, [&](int regionX, int regionY, const uint8_t* in, int count) {
            painter.paintRow(region.pixel(regionX, regionY), in, count);
        });
    } else {
        forEachBitmapRow(glyph, region, offset, [&](int regionX, int regionY, const uint8_t* in, int count) {
            uint8_t* out = region.pixel(regionX, regionY);
            for (int x = 0; x < count; ++x)
                writePixel(out + x * 4, colour, in[x]);
        });
    }
    drawBars(bars, region, offset, colour);
}

// N / (A' / 255) in single precision, truncated and clamped to a byte, for every new alpha
// A' and numerator N the over rule can meet (N is at most 254 + 254). Worked out once with
// the very float steps of the rule, so the bytes are the rule's own, and a glyph's pixels
// then cost three lookups instead of three divisions.
class CQuotientTable {
public:
    static constexpr int MAX_NUMERATOR = 511;

    CQuotientTable()
    {
        for (int alpha = 1; alpha < 256; ++alpha) {
            const float scale = static_cast<float>(alpha) / 255.0f;
            for (int n = 0; n <= MAX_NUMERATOR; ++n)
                quotients[alpha][n] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(n) / scale));
        }
    }
    uint8_t get(int alpha, int numerator) const { return quotients[alpha][numerator]; }

private:
    uint8_t quotients[256][MAX_NUMERATOR + 1] {};
};

const CQuotientTable& quotientTable()
{
    static const CQuotientTable table;
    return table;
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
    const CQuotientTable& table = quotientTable();
    const uint8_t source[3] = { blue, green, red };
    for (int c = 0; c < 3; ++c) {
        const int kept = (((pixel[c] * a) >> 8) * (255 - s)) >> 8;
        pixel[c] = table.get(result, kept + (source[c] * s) / 256);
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
