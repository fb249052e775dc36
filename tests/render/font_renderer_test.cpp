// CFontRenderer: glyph boxes with effects, the glyph cache keys, atlas buckets and codes.
#include "render/font_fixtures.h"
#include "render/font_glyph_cache.h"
#include "render/font_styling.h"
#include "render/fontconfig/system_font.h"
#include "render/null/null_renderer.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::freeTypeRenderer;
using test::pixelsOf;

constexpr uint32_t SJIS_A = 0x82A0; // あ
// Colours are 0xRRGGBB.
constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000;

std::unique_ptr<CFontRenderer> systemRenderer()
{
    // A system face is looked up by family name, such as "IPAGothic", rather than by a file in a
    // source.
    std::vector<std::shared_ptr<CFont>> backEnds { std::make_shared<CSystemFont>() };
    return std::make_unique<CFontRenderer>(std::move(backEnds), std::make_shared<CNullRenderer>());
}

struct BoxCase {
    bool shadow, edge;
    int side;
};

// Each case is run against both a FreeType face and the same face found as a system font.
class GlyphBox : public ::testing::TestWithParam<BoxCase> { };

// あ is exactly 24 x 24 in IPAGothic at 24; shadow adds 1, an edge 2, both 3.
TEST_P(GlyphBox, FreeTypeFaceAtSize24)
{
    auto renderer = freeTypeRenderer("box.ttf");
    ASSERT_FALSE(renderer->setFont("box.ttf", 24, false, false, false, false));
    // The arguments are shadow, then edge.
    renderer->setEffects(GetParam().shadow, GetParam().edge);
    const CFontRenderer::CClippedSurface image = renderer->getGlyphImage(SJIS_A, WHITE, BLACK, RED);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.rect.getWidth(), GetParam().side);
    EXPECT_EQ(image.rect.getHeight(), GetParam().side);
}

TEST_P(GlyphBox, SystemFaceAtSize24)
{
    auto renderer = systemRenderer();
    ASSERT_FALSE(renderer->setFont("IPAGothic", 24, false, false, false, false));
    renderer->setEffects(GetParam().shadow, GetParam().edge);
    const CFontRenderer::CClippedSurface image = renderer->getGlyphImage(SJIS_A, WHITE, BLACK, RED);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(image.rect.getWidth(), GetParam().side);
    EXPECT_EQ(image.rect.getHeight(), GetParam().side);
}

// Each side is 24 + 2 for the edge + 1 for the shadow; for example, both effects give 24 + 2 + 1 =
// 27.
INSTANTIATE_TEST_SUITE_P(Effects, GlyphBox,
    ::testing::Values(BoxCase { false, false, 24 }, BoxCase { false, true, 26 }, BoxCase { true, false, 25 },
        BoxCase { true, true, 27 }));

// Inked columns and rows (alpha > 0) of an image: {first column, last column, first row, last row}.
std::array<int, 4> inkBox(const CFontRenderer::CClippedSurface& image)
{
    // Pixels are read as B, G, R, A, so byte 3 is alpha. The sentinels 1000 and −1 stay in place
    // for an image with no ink.
    const std::vector<uint8_t> pixels = pixelsOf(image);
    const int width = static_cast<int>(image.rect.getWidth());
    std::array<int, 4> box { 1000, -1, 1000, -1 };
    for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
        if (pixels[i * 4 + 3] == 0)
            continue;
        // Columns and rows are recovered from the flat pixel index using the rectangle's width.
        const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
        box = { std::min(box[0], x), std::max(box[1], x), std::min(box[2], y), std::max(box[3], y) };
    }
    return box;
}

// Counts pixels whose strongest channel is the given one (0 blue, 1 green, 2 red), nearly opaque.
int dominated(const CFontRenderer::CClippedSurface& image, int channel)
{
    const std::vector<uint8_t> pixels = pixelsOf(image);
    int count = 0;
    // (channel + 1) % 3 and (channel + 2) % 3 are the other two colour bytes, and each must stay
    // below 60.
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        count += pixels[i + 3] > 200 && pixels[i + channel] > 200 && pixels[i + (channel + 1) % 3] < 60
            && pixels[i + (channel + 2) % 3] < 60;
    return count;
}

TEST(FontRenderer, EffectsPutShadowEdgeAndGlyphWhereTheyBelong)
{
    auto renderer = systemRenderer();
    ASSERT_FALSE(renderer->setFont("IPAGothic", 24, false, false, false, false));
    // The image arguments are main, shadow, edge, so here the glyph is blue, the shadow green and
    // the edge red.
    const uint32_t blue = 0x0000FF, green = 0x00FF00, red = 0xFF0000;
    renderer->setEffects(false, false);
    // The plain glyph's ink box is the reference the other three boxes are measured against.
    const auto plain = inkBox(renderer->getGlyphImage(SJIS_A, blue, green, red));
    renderer->setEffects(false, true);
    const auto edged = renderer->getGlyphImage(SJIS_A, blue, green, red);
    renderer->setEffects(true, false);
    const auto shadowed = renderer->getGlyphImage(SJIS_A, blue, green, red);
    renderer->setEffects(true, true);
    const auto both = renderer->getGlyphImage(SJIS_A, blue, green, red);
    // Edge: the glyph moves to offset 1 and the outline adds a pixel all round.
    EXPECT_EQ(inkBox(edged), (std::array<int, 4> { plain[0], plain[1] + 2, plain[2], plain[3] + 2 }));
    // Shadow alone: glyph at 0, shadow at 1.
    EXPECT_EQ(inkBox(shadowed), (std::array<int, 4> { plain[0], plain[1] + 1, plain[2], plain[3] + 1 }));
    // Both: the shadow at 3 reaches one pixel past the outline.
    EXPECT_EQ(inkBox(both), (std::array<int, 4> { plain[0], plain[1] + 3, plain[2], plain[3] + 3 }));
    EXPECT_GT(dominated(edged, 2), 0) << "edge drawn in the edge colour";
    EXPECT_GT(dominated(edged, 0), 0) << "glyph over it in the main colour";
    EXPECT_GT(dominated(shadowed, 1), 0);
    EXPECT_GT(dominated(both, 1), 0);
    EXPECT_GT(dominated(both, 2), 0);
    EXPECT_GT(dominated(both, 0), 0);
}

// The key keeps all 32 bits of the colour, so 0x00 and 0xFF in the top byte make separate entries
// in separate atlas regions, even though the drawn pixels are the same.
TEST(FontRenderer, ColoursDifferingOnlyInTheTopByteMakeTwoEntriesWithTheSamePixels)
{
    auto renderer = freeTypeRenderer("colours.ttf");
    ASSERT_FALSE(renderer->setFont("colours.ttf", 20, false, false, false, false));
    // The glyph cache is shared by the whole process, so only the growth from this point is
    // checked.
    const std::size_t before = glyphCache().size();
    const auto plain = renderer->getGlyphImage(SJIS_A, 0x00336699, 0, 0);
    const auto opaque = renderer->getGlyphImage(SJIS_A, 0xFF336699, 0, 0);
    EXPECT_EQ(glyphCache().size(), before + 2);
    EXPECT_NE(plain.rect, opaque.rect);
    EXPECT_EQ(pixelsOf(plain), pixelsOf(opaque));
    // Asking again hits the cache: same rectangle, nothing new.
    EXPECT_EQ(renderer->getGlyphImage(SJIS_A, 0xFF336699, 0, 0).rect, opaque.rect);
    EXPECT_EQ(glyphCache().size(), before + 2);
}

TEST(FontRenderer, SizesOfOneBucketShareAnAtlas)
{
    struct Case {
        int first, second;
        bool shared;
    } cases[] = { { 16, 23, true }, { 23, 24, false }, { 24, 31, true }, { 7, 8, false } };
    auto renderer = freeTypeRenderer("buckets.ttf");
    for (const Case& c : cases) {
        ASSERT_FALSE(renderer->setFont("buckets.ttf", c.first, false, false, false, false));
        const auto a = renderer->getGlyphImage('A', WHITE, 0, 0);
        ASSERT_FALSE(renderer->setFont("buckets.ttf", c.second, false, false, false, false));
        const auto b = renderer->getGlyphImage('A', WHITE, 0, 0);
        // Sharing an atlas shows up as the same surface pointer.
        EXPECT_EQ(a.surface == b.surface, c.shared) << c.first << " and " << c.second;
    }
}

TEST(FontRenderer, NoImageWithoutAFaceOrForCodeZero)
{
    auto renderer = freeTypeRenderer("present.ttf");
    EXPECT_TRUE(renderer->getGlyphImage('A', WHITE, 0, 0).isEmpty()) << "no face yet";
    EXPECT_TRUE(renderer->setFont("absent.ttf", 24, false, false, false, false));
    EXPECT_EQ(renderer->getCurrentBackEnd(), nullptr);
    ASSERT_FALSE(renderer->setFont("present.ttf", 24, false, false, false, false));
    EXPECT_TRUE(renderer->getGlyphImage(0, WHITE, 0, 0).isEmpty());
    // Only the low 16 bits of the code are looked at, so 0x10000 is treated like code 0.
    EXPECT_TRUE(renderer->getGlyphImage(0x10000, WHITE, 0, 0).isEmpty()) << "low 16 bits are 0";
    // A failed setFont keeps the back-end that accepted before.
    CFont* accepted = renderer->getCurrentBackEnd();
    EXPECT_TRUE(renderer->setFont("absent.ttf", 24, false, false, false, false));
    EXPECT_EQ(renderer->getCurrentBackEnd(), accepted);
}

TEST(FontRenderer, SizesTheKeyCannotHoldAreRefused)
{
    auto renderer = freeTypeRenderer("sizes.ttf");
    ASSERT_FALSE(renderer->setFont("sizes.ttf", 24, false, false, false, false));
    // 280 would alias size 24 in the glyph key's size byte.
    for (int size : { 0, -5, 256, 280 }) {
        EXPECT_TRUE(renderer->setFont("sizes.ttf", size, false, false, false, false)) << size;
        EXPECT_EQ(renderer->getSize(), 24);
    }
}

TEST(FontRenderer, SpacesAreTransparentUnlessABarCrossesThem)
{
    auto renderer = systemRenderer();
    ASSERT_FALSE(renderer->setFont("IPAGothic", 24, false, false, false, false));
    const std::vector<uint8_t> plain = pixelsOf(renderer->getGlyphImage(' ', WHITE, 0, 0));
    // At size 24 a space is a 12 x 24 image, with four bytes for every pixel.
    ASSERT_EQ(plain.size(), 12u * 24 * 4);
    for (std::size_t i = 3; i < plain.size(); i += 4)
        ASSERT_EQ(plain[i], 0) << "pixel " << i / 4;

    // The fifth argument asks for underlining.
    ASSERT_FALSE(renderer->setFont("IPAGothic", 24, false, false, true, false));
    CFont* font = renderer->getCurrentBackEnd();
    ASSERT_GT(font->getUnderlineSize(), 0);
    const std::vector<uint8_t> underlined = pixelsOf(renderer->getGlyphImage(' ', WHITE, 0, 0));
    const int row = font->getUnderlinePosition();
    ASSERT_GE(row, 0);
    ASSERT_LT(row, 24);
    // The row at the back-end's underline position is fully opaque across all 12 columns, so a bar
    // crosses a space even though the space has no ink of its own.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(underlined[(row * 12 + x) * 4 + 3], 255) << "column " << x;
}

TEST(FontRenderer, CharCodesNeverReadPastTheText)
{
    struct Case {
        int32_t encoding;
        std::string text;
        uint32_t code;
    } cases[] = {
        { FONT_ENCODING_SJIS, "\x82\xa0", 0x82A0 },
        { FONT_ENCODING_SJIS, "\x82", 0x82 },
        { FONT_ENCODING_SJIS, "A\x82", 'A' },
        { FONT_ENCODING_SJIS, "\xb1", 0xB1 },
        { FONT_ENCODING_EUCJP, "\xa4\xa2", 0xA4A2 },
        { FONT_ENCODING_EUCJP, "\xa4", 0xA4 },
        { FONT_ENCODING_UTF8, "\xe3\x81\x82", 0x3042 },
        { FONT_ENCODING_UTF8, "\xf0\x9f\x98\x80", 0xD83D },
        { FONT_ENCODING_UTF8, "\xe3\x81", '?' },
        { FONT_ENCODING_SJIS, "", 0 },
    };
    auto renderer = freeTypeRenderer("codes.ttf");
    for (const Case& c : cases) {
        renderer->setEncoding(c.encoding);
        // A copy with no bytes after it, so a read past the end is an ASan report.
        const std::unique_ptr<char[]> exact(new char[c.text.size() + 1]);
        std::copy(c.text.begin(), c.text.end(), exact.get());
        // The view excludes the spare byte that was allocated, so the text has exactly its own
        // length.
        EXPECT_EQ(renderer->getCharCode(std::string_view(exact.get(), c.text.size())), c.code)
            << "encoding " << c.encoding << " text of " << c.text.size() << " bytes";
    }
}

TEST(FontRenderer, OverCompositingKeepsTheEnginesRounding)
{
    struct Case {
        uint8_t before[4];
        uint8_t red, alpha;
        uint8_t after[4];
    } cases[] = {
        { { 0, 0, 0, 0 }, 255, 255, { 0, 0, 254, 255 } }, // x * s / 256: opaque 255 lands on 254
        { { 255, 255, 255, 255 }, 0, 0, { 253, 253, 253, 254 } },
        { { 0, 0, 0, 255 }, 255, 128, { 0, 0, 127, 254 } },
        { { 10, 20, 30, 0 }, 200, 0, { 10, 20, 30, 0 } },
    };
    for (const Case& c : cases) {
        uint8_t pixel[4] = { c.before[0], c.before[1], c.before[2], c.before[3] };
        // The pixel bytes are B, G, R, A, and the colour arguments follow the same order, so only
        // red gets a value here.
        compositeOver(pixel, 0, 0, c.red, c.alpha);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel[i], c.after[i]) << "byte " << i << " of red " << int(c.red);
    }
}

// The rule in its own single-precision steps, for every alpha pair and the channel values
// where the division's truncation matters most: any pixel the styled glyph meets must come
// out byte for byte the same however the division is carried out.
TEST(FontRenderer, OverCompositingMatchesTheFloatRuleForEveryAlpha)
{
    // These channel values sit near the places where truncation changes the result: 0, 255, the
    // middle, and thirds of 255.
    const uint8_t channels[] = { 0, 1, 2, 3, 85, 127, 128, 129, 170, 200, 253, 254, 255 };
    for (int s = 0; s < 256; ++s)
        for (int a = 0; a < 256; ++a) {
            // The output alpha is the source alpha plus the destination alpha scaled by 255 − s,
            // truncated by the shift.
            const int result = s + ((a * (255 - s)) >> 8);
            // The float scale depends only on the alpha pair, so it is worked out once for each
            // pair.
            const float scale = static_cast<float>(result) / 255.0f;
            for (uint8_t before : channels)
                for (uint8_t source : channels) {
                    uint8_t pixel[4] = { before, before, before, static_cast<uint8_t>(a) };
                    compositeOver(pixel, source, source, source, static_cast<uint8_t>(s));
                    // A result of 0 leaves the channel untouched, which also means there is no
                    // division by zero.
                    uint8_t expected = before;
                    if (result != 0) {
                        // The destination channel is premultiplied by its own alpha and then by
                        // 255 − s, truncating by >> 8 at each step.
                        const int kept = (((before * a) >> 8) * (255 - s)) >> 8;
                        // The source's own contribution is divided by 256. The sum is then divided
                        // by the output alpha over 255 to undo the premultiplication, and clamped
                        // at 255.
                        const float value = static_cast<float>(kept + (source * s) / 256) / scale;
                        expected = static_cast<uint8_t>(std::min(255.0f, value));
                    }
                    // With about eleven million combinations, ASSERT stops at the first mismatch
                    // instead of reporting every one.
                    ASSERT_EQ(pixel[0], expected)
                        << "s " << s << " a " << a << " c " << int(before) << " x " << int(source);
                    ASSERT_EQ(pixel[3], result);
                }
        }
}

} // namespace
} // namespace velmora
