// Shadow, edge, main glyph and underline/strike-out bars, composed row by row into a region.
#include "render/font_styling.h"

#include "render/font_styling_simd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The pixel as a little-endian word: B, G, R, A bytes.
uint32_t packPixel(Colour colour, uint8_t alpha)
{
    return uint32_t { colour.blue } | uint32_t { colour.green } << 8 | uint32_t { colour.red } << 16
        | uint32_t { alpha } << 24;
}

uint32_t loadPixel(const uint8_t* pixel)
{
    uint32_t value;
    std::memcpy(&value, pixel, 4);
    return value;
}

void storePixel(uint8_t* pixel, uint32_t value)
{
    std::memcpy(pixel, &value, 4);
}

// Where the bitmap lands when drawn at an offset, cut to the region: bitmap columns
// [firstX, lastX) and rows [firstY, lastY) go to region column originX + x, row originY + y.
// Bitmap pixels outside the region are not drawn, and spread nothing.
struct CPlacement {
    int originX = 0, originY = 0;
    int firstX = 0, lastX = 0, firstY = 0, lastY = 0;

    // The first drawn bitmap pixel of region row regionY, or null when none lands in that row.
    const uint8_t* row(const CFont::CGlyph& glyph, int regionY) const
    {
        const int y = regionY - originY;
        if (firstX >= lastX || y < firstY || y >= lastY)
            return nullptr;
        return glyph.bits + static_cast<std::ptrdiff_t>(y) * glyph.pitch + firstX * glyph.bytesPerPixel;
    }
    int firstColumn() const { return originX + firstX; }
    int count() const { return lastX - firstX; }
};

CPlacement place(const CFont::CGlyph& glyph, const CGlyphRegion& region, int offset)
{
    CPlacement at;
    if (!glyph.bits)
        return at;
    at.originX = glyph.left + offset;
    at.originY = glyph.top + offset;
    at.firstX = std::max(0, -at.originX);
    at.lastX = std::min(glyph.width, region.width - at.originX);
    at.firstY = std::max(0, -at.originY);
    at.lastY = std::min(glyph.rows, region.height - at.originY);
    return at;
}

// Which rows the bars cover, one bit per kind of bar.
enum BAR_ROW : uint8_t { SHADOW_BAR = 1, EDGE_BAR = 2, MAIN_BAR = 4 };

// Rows start + i for i < size; a bar stops at its first row outside the region. The edge marks
// every bar row and the row two below it as well.
void markBar(std::vector<uint8_t>& rows, int64_t start, int32_t size, uint8_t bit)
{
    const auto height = static_cast<int64_t>(rows.size());
    for (int32_t i = 0; i < size; ++i) {
        const int64_t row = start + i;
        if (row < 0 || row >= height)
            break;
        rows[static_cast<std::size_t>(row)] |= bit;
        if (bit == EDGE_BAR && row + 2 < height)
            rows[static_cast<std::size_t>(row + 2)] |= bit;
    }
}

void markBars(std::vector<uint8_t>& rows, const CGlyphBars& bars, int offset, uint8_t bit)
{
    if (bars.underline)
        markBar(rows, int64_t { offset } + bars.underlinePosition, bars.underlineSize, bit);
    if (bars.strikeout)
        markBar(rows, int64_t { offset } + bars.strikeoutPosition, bars.strikeoutSize, bit);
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
    const uint8_t* row(int alpha) const { return quotients[alpha]; }

private:
    uint8_t quotients[256][MAX_NUMERATOR + 1] {};
};

const CQuotientTable& quotientTable()
{
    static const CQuotientTable table;
    return table;
}

// The colour-free half of compositeOver, remembered across glyphs: the new alpha and what
// each channel keeps of the pixel below depend only on that pixel and the source alpha, and a
// glyph box is mostly made of a few such pairs (clear, under solid ink, under the same
// outline), which the next glyph meets again whatever its colour. The source's share and the
// division, looked up, finish the pixel. Direct-mapped; a clash just works it out again.
class COverMemo {
public:
    COverMemo()
    {
        for (Entry& entry : entries)
            entry.key = NO_KEY;
    }

    // compositeOver of source (blue, green, red) at alpha onto before, byte for byte.
    uint32_t over(uint32_t before, uint8_t alpha, const uint8_t source[3])
    {
        const Entry& entry = lookup(before, alpha);
        if (entry.alpha == 0)
            return before & 0x00FFFFFFu;
        const uint8_t* quotients = quotientTable().row(entry.alpha);
        uint32_t after = uint32_t { entry.alpha } << 24;
        for (int c = 0; c < 3; ++c)
            after |= uint32_t { quotients[entry.kept[c] + (source[c] * alpha) / 256] } << (8 * c);
        return after;
    }

private:
    static constexpr int INDEX_BITS = 12;
    // Opaque sources never come here (their answer needs no memo), so no real key has alpha 255.
    static constexpr uint64_t NO_KEY = ~uint64_t { 0 };
    struct Entry {
        uint64_t key;
        uint8_t alpha;
        uint8_t kept[3];
    };

    const Entry& lookup(uint32_t before, uint8_t alpha)
    {
        const uint64_t key = before | uint64_t { alpha } << 32;
        Entry& entry = entries[(key * 0x9E3779B97F4A7C15ull) >> (64 - INDEX_BITS)];
        if (entry.key != key) {
            // The steps of compositeOver up to the division.
            const int s = alpha, a = static_cast<int>(before >> 24);
            entry.key = key;
            entry.alpha = static_cast<uint8_t>(s + ((a * (255 - s)) >> 8));
            for (int c = 0; c < 3; ++c) {
                const int channel = static_cast<int>((before >> (8 * c)) & 0xFF);
                entry.kept[c] = static_cast<uint8_t>((((channel * a) >> 8) * (255 - s)) >> 8);
            }
        }
        return entry;
    }

    Entry entries[1 << INDEX_BITS];
};

// One memo per thread: glyphs are drawn on the main thread, but nothing stops a tool or test
// from drawing elsewhere.
COverMemo& overMemo()
{
    thread_local std::unique_ptr<COverMemo> memo;
    if (!memo)
        memo = std::make_unique<COverMemo>();
    return *memo;
}

// The source over a clear pixel at every alpha, for the last colour asked: an outline keeps
// its colour from glyph to glyph, and much of it falls on clear pixels. Null without AVX2.
const uint32_t* ontoClearTable(const uint8_t source[3])
{
    struct CTable {
        uint32_t colour = ~0u;
        uint32_t pixels[256];
    };
    thread_local std::unique_ptr<CTable> table;
    if (!table)
        table = std::make_unique<CTable>();
    const uint32_t colour
        = uint32_t { source[0] } | uint32_t { source[1] } << 8 | uint32_t { source[2] } << 16;
    if (table->colour != colour) {
        uint8_t alphas[256];
        for (int alpha = 0; alpha < 256; ++alpha)
            alphas[alpha] = static_cast<uint8_t>(alpha);
        std::fill_n(table->pixels, 256, 0u);
        if (overRowAvx2(table->pixels, alphas, 256, source))
            return nullptr;
        table->colour = colour;
    }
    return table->pixels;
}

// compositeOver of one colour at many alphas over a row of pixels.
class COverPainter {
public:
    // rememberClear: the colour is likely the next glyph's too (outlines), so its results over
    // clear pixels are worth keeping.
    COverPainter(Colour colour, bool rememberClear)
        : source { colour.blue, colour.green, colour.red }
        , memo(overMemo())
    {
        uint8_t solid[4] = { 0, 0, 0, 0 };
        compositeOver(solid, colour.blue, colour.green, colour.red, 255);
        opaque = loadPixel(solid);
        if (rememberClear)
            ontoClear = ontoClearTable(source);
    }

    // An opaque source gives the same pixel whatever lay below, and clear over clear changes
    // nothing; eight alphas at a time are checked for those two cases, which fill most of a box.
    void paintRow(uint32_t* row, const uint8_t* alphas, int count)
    {
        if (!overRowAvx2(row, alphas, count, source, ontoClear))
            return;
        int x = 0;
        for (; x + 8 <= count; x += 8) {
            uint64_t eight;
            std::memcpy(&eight, alphas + x, 8);
            if (eight == ~uint64_t { 0 }) {
                std::fill_n(row + x, 8, opaque);
                continue;
            }
            if (eight == 0) {
                uint32_t below = 0;
                for (int i = 0; i < 8; ++i)
                    below |= row[x + i];
                if ((below >> 24) == 0)
                    continue;
            }
            for (int i = 0; i < 8; ++i)
                paint(row[x + i], alphas[x + i]);
        }
        for (; x < count; ++x)
            paint(row[x], alphas[x]);
    }

private:
    void paint(uint32_t& pixel, uint8_t alpha)
    {
        if (alpha == 255)
            pixel = opaque;
        else if (alpha != 0 || (pixel >> 24) != 0)
            pixel = memo.over(pixel, alpha, source);
    }

    uint8_t source[3];
    uint32_t opaque = 0;
    const uint32_t* ontoClear = nullptr;
    COverMemo& memo;
};

// Row regionY of the outline mask: every covered pixel spread over its 3 x 3 neighbourhood
// (right and down), the rows of edge bars solid. The maximum over three bitmap rows is taken
// first, then over three columns. spread holds width + 2 bytes.
void edgeMaskRow(const CFont::CGlyph& glyph, const CPlacement& at, int regionY, bool bar, int width,
    uint8_t* spread, uint8_t* mask)
{
    if (bar) {
        std::memset(mask, 255, std::size_t(width));
        return;
    }
    std::memset(spread, 0, std::size_t(width) + 2);
    uint8_t* columns = spread + 2 + at.firstColumn();
    const int count = at.count(), step = glyph.bytesPerPixel;
    for (int above = 0; above < 3; ++above) {
        const uint8_t* in = at.row(glyph, regionY - above);
        if (!in)
            continue;
        if (step == 1) {
            for (int x = 0; x < count; ++x)
                columns[x] = std::max(columns[x], in[x]);
        } else {
            for (int x = 0; x < count; ++x)
                columns[x] = std::max(columns[x], in[x * 4 + 3]);
        }
    }
    for (int x = 0; x < width; ++x)
        mask[x] = std::max(std::max(spread[x], spread[x + 1]), spread[x + 2]);
}

// Bar rows and the outline mask of a row, kept from glyph to glyph.
struct CStyleScratch {
    std::vector<uint8_t> barRows, spread, mask;
    std::vector<uint32_t> row;
};

CStyleScratch& styleScratch()
{
    thread_local CStyleScratch scratch;
    return scratch;
}

// Shadow, edge and main glyph of one row, composed in the order they are drawn: the shadow
// written, the edge over it (or written, without a shadow), the glyph over both, its bars
// written last. Rows are composed in place: the region is fresh, so transparent.
class CStyledRows {
public:
    CStyledRows(const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style,
        const CGlyphRegion& region, CStyleScratch& scratch)
        : glyph(glyph)
        , style(style)
        , width(region.width)
        , shadowColour(split(style.shadowColour))
        , edgeColour(split(style.edgeColour))
        , mainColour(split(style.mainColour))
        , shadowAt(place(glyph, region, style.edge ? 3 : 1))
        , edgeAt(place(glyph, region, 0))
        , mainAt(place(glyph, region, style.edge ? 1 : 0))
        , barRows(scratch.barRows)
        , spread(scratch.spread)
        , mask(scratch.mask)
        , edgePainter(edgeColour, true)
        , mainPainter(mainColour, false)
    {
        barRows.assign(std::size_t(region.height), 0);
        spread.resize(std::size_t(region.width) + 2);
        mask.resize(std::size_t(region.width));
        if (style.shadow)
            markBars(barRows, bars, style.edge ? 3 : 1, SHADOW_BAR);
        if (style.edge)
            markBars(barRows, bars, 0, EDGE_BAR);
        markBars(barRows, bars, style.edge ? 1 : 0, MAIN_BAR);
    }

    // Composes row regionY of the box into row, which holds width transparent pixels.
    void compose(int regionY, uint32_t* row)
    {
        const uint8_t bar = barRows[std::size_t(regionY)];
        drawShadow(regionY, (bar & SHADOW_BAR) != 0, row);
        if (style.edge)
            drawEdge(regionY, (bar & EDGE_BAR) != 0, row);
        drawMain(regionY, row);
        if (bar & MAIN_BAR)
            std::fill_n(row, width, packPixel(mainColour, 255));
    }

private:
    void drawShadow(int regionY, bool bar, uint32_t* row)
    {
        if (bar) {
            std::fill_n(row, width, packPixel(shadowColour, 255));
            return;
        }
        const uint8_t* in = style.shadow ? shadowAt.row(glyph, regionY) : nullptr;
        if (!in)
            return;
        uint32_t* out = row + shadowAt.firstColumn();
        const uint32_t ink = packPixel(shadowColour, 0);
        const int count = shadowAt.count();
        if (glyph.bytesPerPixel == 1) {
            for (int x = 0; x < count; ++x)
                out[x] = ink | uint32_t { in[x] } << 24;
        } else {
            for (int x = 0; x < count; ++x)
                out[x] = ink | uint32_t { in[x * 4 + 3] } << 24;
        }
    }

    void drawEdge(int regionY, bool bar, uint32_t* row)
    {
        edgeMaskRow(glyph, edgeAt, regionY, bar, width, spread.data(), mask.data());
        if (style.shadow) {
            edgePainter.paintRow(row, mask.data(), width);
            return;
        }
        const uint32_t ink = packPixel(edgeColour, 0);
        const uint8_t* alphas = mask.data();
        for (int x = 0; x < width; ++x)
            row[x] = ink | uint32_t { alphas[x] } << 24;
    }

    void drawMain(int regionY, uint32_t* row)
    {
        const uint8_t* in = mainAt.row(glyph, regionY);
        if (!in)
            return;
        uint32_t* out = row + mainAt.firstColumn();
        if (glyph.bytesPerPixel == 1) {
            mainPainter.paintRow(out, in, mainAt.count());
            return;
        }
        // Colour glyphs bring their own colour per pixel.
        for (int x = 0; x < mainAt.count(); ++x) {
            uint8_t pixel[4];
            storePixel(pixel, out[x]);
            compositeOver(pixel, in[x * 4], in[x * 4 + 1], in[x * 4 + 2], in[x * 4 + 3]);
            out[x] = loadPixel(pixel);
        }
    }

    const CFont::CGlyph& glyph;
    const CGlyphStyle& style;
    const int width;
    const Colour shadowColour, edgeColour, mainColour;
    const CPlacement shadowAt, edgeAt, mainAt;
    std::vector<uint8_t>& barRows;
    std::vector<uint8_t>& spread;
    std::vector<uint8_t>& mask;
    COverPainter edgePainter, mainPainter;
};

// Shadow or edge: every row of the box is composed once, straight in the atlas (or, should the
// region's pixels not lie on four-byte boundaries, in a buffer copied there).
void drawStyledRows(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    if (region.width <= 0 || region.height <= 0)
        return;
    CStyleScratch& scratch = styleScratch();
    CStyledRows rows(glyph, bars, style, region, scratch);
    const bool aligned = reinterpret_cast<std::uintptr_t>(region.origin) % alignof(uint32_t) == 0
        && region.pitch % int(alignof(uint32_t)) == 0;
    for (int y = 0; y < region.height; ++y) {
        uint8_t* out = region.pixel(0, y);
        if (aligned) {
            rows.compose(y, reinterpret_cast<uint32_t*>(out));
            continue;
        }
        scratch.row.resize(std::size_t(region.width));
        for (int x = 0; x < region.width; ++x)
            scratch.row[std::size_t(x)] = loadPixel(out + x * 4);
        rows.compose(y, scratch.row.data());
        std::memcpy(out, scratch.row.data(), std::size_t(region.width) * 4);
    }
}

// Neither shadow nor edge: the glyph written into the fresh region, then its bars.
void drawPlain(
    const CFont::CGlyph& glyph, const CGlyphBars& bars, const CGlyphStyle& style, const CGlyphRegion& region)
{
    const CPlacement at = place(glyph, region, 0);
    const uint32_t ink = packPixel(split(style.mainColour), 0);
    for (int y = 0; y < region.height; ++y) {
        const uint8_t* in = at.row(glyph, y);
        if (!in)
            continue;
        uint8_t* out = region.pixel(at.firstColumn(), y);
        if (glyph.bytesPerPixel == 4) {
            std::memcpy(out, in, std::size_t(at.count()) * 4);
            continue;
        }
        for (int x = 0; x < at.count(); ++x)
            storePixel(out + x * 4, ink | uint32_t { in[x] } << 24);
    }
    std::vector<uint8_t> barRows(std::size_t(std::max(region.height, 0)), 0);
    markBars(barRows, bars, 0, MAIN_BAR);
    const uint32_t solid = packPixel(split(style.mainColour), 255);
    for (int y = 0; y < region.height; ++y) {
        if (barRows[std::size_t(y)] & MAIN_BAR) {
            for (int x = 0; x < region.width; ++x)
                storePixel(region.pixel(x, y), solid);
        }
    }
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
    if (style.shadow || style.edge)
        drawStyledRows(glyph, bars, style, region);
    else
        drawPlain(glyph, bars, style, region);
}

} // namespace velmora
