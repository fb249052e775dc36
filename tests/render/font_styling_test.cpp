// Styled glyphs: shadow, edge, main glyph and bars composited into an atlas region.
#include "render/font_styling.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace velmora {
namespace {

// Coverage of a synthetic glyph: mostly empty and solid, with antialiased pixels between,
// like a rasterised character.
std::vector<uint8_t> coverage(int width, int rows, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bits(std::size_t(width) * rows);
    for (uint8_t& bit : bits) {
        const unsigned pick = random() % 8;
        bit = uint8_t(pick < 3 ? 0 : pick < 6 ? 255 : random());
    }
    return bits;
}

uint64_t fnv(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 0x100000001B3ull;
    return hash;
}

struct StyleCase {
    bool shadow, edge, underline;
    uint64_t hash; // of the region's bytes, as the engine has always drawn them
};

// Shipped games' text pictures depend on these exact bytes: however the compositing is carried
// out, a styled glyph must come out the same.
TEST(FontStyling, StyledGlyphsKeepTheirBytes)
{
    const StyleCase cases[] = {
        { false, false, false, 11015817638143054670ull },
        { true, false, false, 16422125659793463805ull },
        { false, true, false, 10732527352314722323ull },
        { true, true, false, 14726347819805969439ull },
        { true, true, true, 2254021956574781400ull },
    };
    for (const StyleCase& c : cases) {
        const std::vector<uint8_t> bits = coverage(21, 22, 5);
        CFont::CGlyph glyph;
        glyph.bits = bits.data();
        glyph.advance = 24;
        glyph.cellHeight = 24;
        glyph.left = 1;
        glyph.top = 1;
        glyph.width = 21;
        glyph.rows = 22;
        glyph.pitch = 21;
        glyph.bytesPerPixel = 1;
        const int grow = (c.shadow ? 1 : 0) + (c.edge ? 2 : 0);
        const int width = 24 + grow, height = 24 + grow;
        std::vector<uint8_t> pixels(std::size_t(width) * height * 4, 0);
        const CGlyphRegion region { pixels.data(), width * 4, width, height };
        const CGlyphBars bars { 2, 20, 1, 11, c.underline, c.underline };
        const CGlyphStyle style { c.shadow, c.edge, 0x3366CC, 0x202020, 0xF0E0D0 };
        drawStyledGlyph(glyph, bars, style, region);
        EXPECT_EQ(fnv(pixels), c.hash)
            << "shadow " << c.shadow << " edge " << c.edge << " bars " << c.underline;
    }
}

} // namespace
} // namespace velmora
