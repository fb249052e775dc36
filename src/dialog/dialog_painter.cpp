// Drawing of the engine's own boxes: plain fills and coverage-blended glyphs.
#include "dialog/dialog_painter.h"

#include "base/log.h"
#include "render/fontconfig/system_font.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Encoding number passed to the font: every string this painter draws is UTF-8.
constexpr int kUtf8 = 2;
// The face a game names for Japanese text; it stands for the best installed Japanese face.
constexpr const char* kDialogFace = "ＭＳ ゴシック";

// Decodes without checking. A lead of 0xF0 or above takes 3 more bytes, 0xE0 or above takes 2, and
// any other non-ASCII byte takes 1. The mask 0x3F >> extra keeps 5, 4 or 3 lead bits. A truncated
// sequence stops at the end of the text, so offset never passes its size. For C3 A9: (0x03 << 6) |
// 0x29 = 0xE9.
uint32_t decodeUtf8(std::string_view text, size_t& offset)
{
    auto lead = static_cast<unsigned char>(text[offset++]);
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    uint32_t point = lead & (0x3F >> extra);
    for (int i = 0; i < extra && offset < text.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(text[offset++]) & 0x3F);
    return point;
}

// Mixes the three low colour bytes into bytes 0 to 2 with rounding. Coverage 255 gives the colour
// exactly. Black at coverage 128 over 255 gives (255 * 127 + 127) / 255 = 127. The fourth byte
// keeps the highest coverage seen.
void blendPixel(uint8_t* pixel, uint32_t color, int coverage)
{
    for (int channel = 0; channel < 3; ++channel) {
        int source = static_cast<int>((color >> (8 * channel)) & 0xFF);
        pixel[channel]
            = static_cast<uint8_t>((source * coverage + pixel[channel] * (255 - coverage) + 127) / 255);
    }
    pixel[3] = std::max<uint8_t>(pixel[3], static_cast<uint8_t>(coverage));
}

} // namespace

CDialogPainter::CDialogPainter() = default;
CDialogPainter::~CDialogPainter() = default;

// The same size is not loaded twice. After a failure, that size returns false without trying
// again, so the error is logged once per size. setFont returns non-zero on failure.
bool CDialogPainter::setFontSize(int size)
{
    if (font && fontSize == size)
        return true;
    if (fontFailed && fontSize == size)
        return false;
    fontSize = size;
    font = std::make_unique<CSystemFont>();
    font->setEncoding(kUtf8);
    if (font->setFont(kDialogFace, 128, size, false, false, false)) {
        // Logged once per size: a machine without fonts still shows the boxes.
        logMessage(LOG_ERROR, "dialog: no system font for the dialog text");
        font.reset();
        fontFailed = true;
        return false;
    }
    fontFailed = false;
    return true;
}

// Sums the advances of the glyphs the font has. Missing glyphs, for which getGlyph returns
// non-zero, add nothing. Without a font the width is 0.
int CDialogPainter::textWidth(std::string_view utf8)
{
    if (!font)
        return 0;
    int width = 0;
    for (size_t offset = 0; offset < utf8.size();) {
        CFont::CGlyph glyph;
        if (!font->getGlyph(decodeUtf8(utf8, offset), glyph))
            width += glyph.advance;
    }
    return width;
}

// A missing glyph is skipped without moving the pen, matching textWidth. Rows and columns outside
// the clip or the surface are skipped one by one. Coverage comes from the fourth byte of a 4-byte
// glyph pixel, otherwise from the byte itself. Zero coverage leaves the pixel untouched.
void CDialogPainter::drawText(
    ISurface& target, int x, int y, std::string_view utf8, uint32_t color, const CBox& clip)
{
    if (!font)
        return;
    target.lock();
    int penX = x;
    for (size_t offset = 0; offset < utf8.size();) {
        CFont::CGlyph glyph;
        if (font->getGlyph(decodeUtf8(utf8, offset), glyph))
            continue;
        for (int row = 0; row < glyph.rows && glyph.bits; ++row) {
            int ty = y + glyph.top + row;
            uint8_t* line = target.getLine(ty);
            if (!line || ty < clip.top || ty >= clip.top + clip.height)
                continue;
            const uint8_t* source = glyph.bits + static_cast<size_t>(row) * static_cast<size_t>(glyph.pitch);
            for (int column = 0; column < glyph.width; ++column) {
                int tx = penX + glyph.left + column;
                if (tx < clip.left || tx >= clip.left + clip.width || tx < 0 || tx >= target.getWidth())
                    continue;
                int coverage = glyph.bytesPerPixel == 4 ? source[column * 4 + 3] : source[column];
                if (coverage)
                    blendPixel(line + static_cast<size_t>(tx) * 4, color, coverage);
            }
        }
        penX += glyph.advance;
    }
}

// Clamps to the surface. A zero or negative width or height writes nothing. All four colour bytes
// are copied, alpha included, unlike the blend.
void CDialogPainter::fill(ISurface& target, const CBox& box, uint32_t color)
{
    target.lock();
    int left = std::max(box.left, 0);
    int right = std::min(box.left + box.width, target.getWidth());
    for (int y = std::max(box.top, 0); y < std::min(box.top + box.height, target.getHeight()); ++y) {
        uint8_t* line = target.getLine(y);
        if (!line)
            continue;
        for (int x = left; x < right; ++x)
            std::memcpy(line + static_cast<size_t>(x) * 4, &color, 4);
    }
}

// Four one-pixel strips along the edges. The corners are written twice.
void CDialogPainter::frame(ISurface& target, const CBox& box, uint32_t color)
{
    fill(target, { box.left, box.top, box.width, 1 }, color);
    fill(target, { box.left, box.top + box.height - 1, box.width, 1 }, color);
    fill(target, { box.left, box.top, 1, box.height }, color);
    fill(target, { box.left + box.width - 1, box.top, 1, box.height }, color);
}

} // namespace velmora
