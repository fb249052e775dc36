// CFontProperty: a message layer's text area and typographic settings, their tag keys and text form.
#pragma once

#include "storage/serializer.h"

#include <cstdint>
#include <string>

namespace velmora {

class CScriptBlock;

class CFontProperty : public ISerializable {
public:
    enum STYLE : std::uint32_t {
        STYLE_SINGLE = 1,
        STYLE_SHADOW = 2,
        STYLE_OUTLINE = 4,
        STYLE_BOLD = 8,
        STYLE_ITALIC = 16,
        STYLE_UNDERLINE = 32,
        STYLE_STRIKEOUT = 64,
    };
    enum ALIGN : std::int32_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_EQUALIZE = 3 };

    // The default face, "ＭＳ ゴシック", as Shift_JIS bytes and as UTF-8.
    static const std::string& defaultFaceSjis();
    static const std::string& defaultFaceUtf8();

    // Applies the font keys present in the tag; absent keys keep their values.
    void applyParams(const CScriptBlock& tag);
    // "font,left,0,top,0,..." in the fixed key order.
    std::string toText() const;
    // With the UTF-8 script encoding (2) the default face names become UTF-8.
    void convertDefaultFaces(std::int32_t encoding);

    // rubySize + spaceTop + spaceMiddle + size + spaceBottom, +2 shadow, +4 outline:
    // the height of a block, and of a line without blocks.
    float getLineHeight() const;
    // Where the text row sits inside a block: below the ruby row and spacing.
    float getTextTop() const;

    void serialize(CSerializer& serializer) const override;
    void deserialize(CSerializer& serializer) override;
    bool operator==(const CFontProperty& other) const;

    float left = 0.0f;
    float top = 0.0f;
    float width = 640.0f;
    float height = 480.0f;
    float entireAnchorX = 0.0f;
    float entireAnchorY = 0.0f;
    bool anchorCenter = true;
    float entireAlpha = 1.0f;
    float entireXScale = 1.0f;
    float entireYScale = 1.0f;
    float entireRotate = 0.0f;
    std::int32_t layerMode = 0;
    bool visible = true;
    float alpha = 1.0f;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float rotate = 0.0f;
    std::string face = defaultFaceSjis();
    std::string rubyFace = defaultFaceSjis();
    std::uint8_t size = 24;
    std::uint8_t rubySize = 8;
    float spaceTop = 0.0f;
    float spaceMiddle = 0.0f;
    float spaceBottom = 0.0f;
    float kerning = 0.0f;
    float rubyKerning = 0.0f;
    std::uint32_t color = 0xFFFFFF;
    std::uint32_t shadowColor = 0;
    std::uint32_t outlineColor = 0;
    std::int32_t align = ALIGN_LEFT;
    std::uint32_t style = 0;
    bool vertical = false;
    bool hung = true;
};

} // namespace velmora
