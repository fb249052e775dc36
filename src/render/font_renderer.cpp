// CFontRenderer: face selection over the back-ends, character codes and cached glyph images.
#include "render/font_renderer.h"

#include "base/log.h"
#include "render/font_atlas.h"
#include "render/font_glyph_cache.h"
#include "render/font_styling.h"
#include "storage/encoding.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr uint32_t SPACE = 32;
constexpr uint32_t WIDE_SPACE = 0x3000;
constexpr uint32_t SJIS_WIDE_SPACE = 0x8140;

bool isEucLeadByte(uint8_t byte)
{
    return byte == 0x8E || (byte >= 0xA1 && byte <= 0xF4);
}

// Bytes of the UTF-8 sequence a lead byte announces (invalid leads count one).
std::size_t utf8Length(uint8_t lead)
{
    if (lead >= 0xFC && lead <= 0xFD)
        return 6;
    if (lead >= 0xF8 && lead <= 0xFB)
        return 5;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    return 1;
}

CGlyphRegion regionOf(ISurface& surface, const TRectI& rect)
{
    CGlyphRegion region;
    region.pitch = surface.getPitch();
    // Region pixels are taken as four bytes each, so a left edge of 40 moves the row pointer 160
    // bytes. A null line leaves origin null, which drawGlyph treats as failure.
    region.origin = surface.getLine(rect.getTop());
    if (region.origin)
        region.origin += static_cast<std::ptrdiff_t>(rect.getLeft()) * 4;
    region.width = rect.getWidth();
    region.height = rect.getHeight();
    return region;
}

} // namespace

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> fontBackEnds, RendererPtr graphicsRenderer)
    : backEnds(std::move(fontBackEnds))
    , renderer(std::move(graphicsRenderer))
    , encoding(CFont::defaultEncoding())
{
}

bool CFontRenderer::setFont(
    const std::string& name, int newSize, bool bold, bool italic, bool underline, bool strikeout)
{
    // The glyph key holds the size in one byte: a larger size would alias a smaller one.
    if (newSize <= 0 || newSize > 255) {
        logMessage(LOG_ERROR, "font: size %d of \"%s\" refused (1-255)", newSize, name.c_str());
        return true;
    }
    // Face, size and the non-effect style bits are stored before any back-end is asked, so they
    // change even when every back-end refuses. The shadow and edge bits set by setEffects are
    // kept.
    faceName = name;
    size = static_cast<uint8_t>(newSize);
    style = static_cast<uint8_t>((style & (STYLE_SHADOW | STYLE_EDGE)) | (bold ? STYLE_BOLD : 0)
        | (italic ? STYLE_ITALIC : 0) | (underline ? STYLE_UNDERLINE : 0)
        | (strikeout ? STYLE_STRIKEOUT : 0));
    // Back-ends are asked in order, null ones skipped, and the first to accept becomes current.
    for (const std::shared_ptr<CFont>& backEnd : backEnds) {
        if (backEnd && !backEnd->setFont(name, SHIFTJIS_CHARSET, newSize, bold, italic, false)) {
            current = backEnd;
            return false;
        }
    }
    return true;
}

void CFontRenderer::setEffects(bool shadow, bool edge)
{
    style = static_cast<uint8_t>(
        (style & ~(STYLE_SHADOW | STYLE_EDGE)) | (shadow ? STYLE_SHADOW : 0) | (edge ? STYLE_EDGE : 0));
}

void CFontRenderer::setEncoding(int32_t value)
{
    encoding = value;
    for (const std::shared_ptr<CFont>& backEnd : backEnds)
        if (backEnd)
            backEnd->setEncoding(value);
}

uint32_t CFontRenderer::getCharCode(std::string_view text) const
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<uint8_t>(text[0]);
    // A lone lead byte at the end of the text is taken alone: never read past the string.
    if (encoding == FONT_ENCODING_SJIS && isSjisLeadByte(lead) && text.size() >= 2)
        return lead * 256u + static_cast<uint8_t>(text[1]);
    if (encoding == FONT_ENCODING_EUCJP && isEucLeadByte(lead) && text.size() >= 2)
        return lead * 256u + static_cast<uint8_t>(text[1]);
    if (encoding == FONT_ENCODING_UTF8) {
        // Only the bytes the lead announces are converted, at most what remains. The first UTF-16
        // unit is the code, or 0 if nothing converts.
        const std::u16string units = utf8ToUtf16(text.substr(0, std::min(text.size(), utf8Length(lead))));
        return units.empty() ? 0 : units[0];
    }
    // Other encodings, and bytes that start no pair, give the byte itself.
    return lead;
}

uint32_t CFontRenderer::combinedKey(uint8_t fontSize, uint8_t fontStyle, uint32_t code)
{
    // Size 24, style 5 and code 0x41 give ((24 | 5 << 8) << 16) + 0x41 = 0x05180041. Codes that
    // differ only above bit 15 share a key.
    return ((fontSize | (uint32_t { fontStyle } << 8)) << 16) + (code & 0xFFFF);
}

bool CFontRenderer::isSpace(uint32_t code) const
{
    return code == SPACE || code == WIDE_SPACE || (code == SJIS_WIDE_SPACE && encoding == FONT_ENCODING_SJIS);
}

CFontRenderer::CClippedSurface CFontRenderer::getGlyphImage(
    uint32_t code, uint32_t mainColour, uint32_t shadowColour, uint32_t edgeColour)
{
    // There is no image without an accepted back-end, nor for codes whose low 16 bits are 0.
    if (!current || (code & 0xFFFF) == 0)
        return {};
    const CGlyphKeyView key { faceName, mainColour, shadowColour, edgeColour,
        combinedKey(size, style, code) };
    // The view borrows faceName, so a hit builds no string; the owning key is built only on a
    // miss. Empty results are not cached, so a glyph that fails to draw is retried on every call.
    if (const CClippedSurface* cached = glyphCache().find(key))
        return *cached;
    CClippedSurface image = drawGlyph(code, mainColour, shadowColour, edgeColour);
    if (!image.isEmpty())
        glyphCache().put(CGlyphKey { faceName, mainColour, shadowColour, edgeColour, key.combined }, image);
    return image;
}

CFontRenderer::CClippedSurface CFontRenderer::drawGlyph(
    uint32_t code, uint32_t mainColour, uint32_t shadowColour, uint32_t edgeColour)
{
    CFont::CGlyph glyph;
    if (current->getGlyph(code, glyph))
        return {};
    CGlyphBars bars { current->getUnderlineSize(), current->getUnderlinePosition(),
        current->getStrikeoutSize(), current->getStrikeoutPosition(), (style & STYLE_UNDERLINE) != 0,
        (style & STYLE_STRIKEOUT) != 0 };
    const CGlyphStyle glyphStyle { (style & STYLE_SHADOW) != 0, (style & STYLE_EDGE) != 0, mainColour,
        shadowColour, edgeColour };
    // The box grows by the shadow's 1-pixel offset and the edge's 2 pixels of spread. A 12 x 24
    // glyph with both becomes 15 x 27.
    const int grow = (glyphStyle.shadow ? 1 : 0) + (glyphStyle.edge ? 2 : 0);
    SurfacePtr surface;
    TRectI rect;
    if (atlasForSize(size, renderer).allocate(glyph.advance + grow, glyph.cellHeight + grow, surface, rect))
        return {};
    surface->lock();
    // Spaces without bars keep their atlas slot but are not drawn into, and the image is still
    // returned and cached.
    const bool blank = isSpace(code) && !bars.underline && !bars.strikeout;
    if (!blank) {
        const CGlyphRegion region = regionOf(*surface, rect);
        if (!region.origin)
            return {};
        drawStyledGlyph(glyph, bars, glyphStyle, region);
    }
    return { surface,
        TRectF(static_cast<float>(rect.getLeft()), static_cast<float>(rect.getTop()),
            static_cast<float>(rect.getWidth()), static_cast<float>(rect.getHeight())) };
}

} // namespace velmora
