// CFontRenderer: the font front end of one text layer, turning codes and colours into atlas images.
#pragma once

#include "base/geometry.h"
#include "render/font.h"
#include "render/renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class CFontRenderer {
public:
    // Style bits as the glyph key stores them.
    enum STYLE : uint8_t {
        STYLE_BOLD = 1 << 0,
        STYLE_ITALIC = 1 << 1,
        STYLE_UNDERLINE = 1 << 2,
        STYLE_STRIKEOUT = 1 << 3,
        STYLE_SHADOW = 1 << 4,
        STYLE_EDGE = 1 << 5,
        STYLE_MONOCHROME = 1 << 6,
    };

    // A rectangle (right and bottom inclusive) of a surface; no surface = the empty image.
    struct CClippedSurface {
        SurfacePtr surface;
        TRectF rect;

        bool isEmpty() const { return surface == nullptr; }
    };

    class CAtlas;

    // The back-ends in the order they are asked: FreeType file, ".rft" file, system font.
    CFontRenderer(std::vector<std::shared_ptr<CFont>> backEnds, RendererPtr renderer);

    // Error flag; on failure the current back-end stays as it was.
    bool setFont(
        const std::string& faceName, int size, bool bold, bool italic, bool underline, bool strikeout);
    void setEffects(bool shadow, bool edge);
    void setEncoding(int32_t encoding);
    int32_t getEncoding() const { return encoding; }
    const std::string& getFaceName() const { return faceName; }
    int getSize() const { return size; }
    uint8_t getStyle() const { return style; }
    // The back-end that accepted the last setFont, or none.
    CFont* getCurrentBackEnd() const { return current.get(); }

    // Code of the first character of a byte string in the renderer's encoding; 0 for "".
    uint32_t getCharCode(std::string_view text) const;

    // The styled glyph, drawn once into an atlas and shared through the glyph cache.
    CClippedSurface getGlyphImage(
        uint32_t code, uint32_t mainColour, uint32_t shadowColour, uint32_t edgeColour);

    // The combined word of the glyph key: size, style bits and the low 16 bits of the code.
    static uint32_t combinedKey(uint8_t size, uint8_t style, uint32_t code);

private:
    bool isSpace(uint32_t code) const;
    CClippedSurface drawGlyph(uint32_t code, uint32_t mainColour, uint32_t shadowColour, uint32_t edgeColour);

    std::vector<std::shared_ptr<CFont>> backEnds;
    RendererPtr renderer;
    std::shared_ptr<CFont> current;
    int32_t encoding;
    std::string faceName;
    uint8_t size = 0;
    uint8_t style = 0;
};

} // namespace velmora
