// Styled glyphs: shadow, edge, main glyph and bars composited into an atlas region.
#include "render/font_styling.h"
#include "render/font_styling_simd.h"

#include <cstdint>
#include <cstring>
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

// The eight-wide over rule must give compositeOver's bytes for every alpha below and above,
// including the clear results that keep their colour and the divisions that round down.
TEST(FontStyling, WideOverRuleMatchesTheScalarOne)
{
    std::mt19937 random(7);
    // Allocated once: a quarter of a million small vectors would sit in the address checker's
    // quarantine and swell the process for the tests after this one.
    std::vector<uint32_t> row(11), expected, looked, ontoClear(256, 0);
    std::vector<uint8_t> alphas(row.size());
    for (int below = 0; below < 256; ++below) {
        for (int alpha = 0; alpha < 256; ++alpha) {
            const uint8_t source[3] = { uint8_t(random()), uint8_t(random()), uint8_t(random()) };
            for (std::size_t i = 0; i < row.size(); ++i) {
                // This pair throughout, or (odd alphas below) with two neighbours at other alphas,
                // which checks that lanes stay apart.
                const bool mixed = (below & 1) != 0;
                row[i] = (random() & 0x00FFFFFFu) | uint32_t(mixed && i == 3 ? random() & 0xFF : below) << 24;
                alphas[i] = uint8_t(mixed && i == 5 ? random() & 0xFF : alpha);
            }
            expected = row;
            for (std::size_t i = 0; i < row.size(); ++i) {
                uint8_t pixel[4];
                std::memcpy(pixel, &expected[i], 4);
                compositeOver(pixel, source[0], source[1], source[2], alphas[i]);
                std::memcpy(&expected[i], pixel, 4);
            }
            // Over clear pixels the results may also be looked up, from a table of this source.
            for (int a = 1; below == 0 && a < 256; ++a) {
                uint8_t pixel[4] = { 0, 0, 0, 0 };
                compositeOver(pixel, source[0], source[1], source[2], uint8_t(a));
                std::memcpy(&ontoClear[std::size_t(a)], pixel, 4);
            }
            looked = row;
            if (overRowAvx2(row.data(), alphas.data(), int(row.size()), source))
                GTEST_SKIP() << "no AVX2 here";
            ASSERT_EQ(row, expected) << "alpha below " << below << " source alpha " << alpha;
            if (below == 0) {
                overRowAvx2(looked.data(), alphas.data(), int(looked.size()), source, ontoClear.data());
                ASSERT_EQ(looked, expected) << "looked up, source alpha " << alpha;
            }
        }
    }
}

} // namespace
} // namespace velmora
