// Blocks and lines of message text: ruby spreading, styles, alignment, anchors, the glyph.
#include "stage/display_object.h"
#include "stage/text_layer_fixture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::makeTextLayer;
using test::repeat;
using test::testFont;

// A glyph holder one full-width character wide.
class CSizedObject : public CDisplayObject {
public:
    // Returns the advance of one full-width character in the 24-pixel test font, so a glyph built
    // from this class takes up exactly one character slot when it is placed after the text.
    float getWidth() const override { return 24.0f; }
};

// Collects each character's left edge in row order, so that a whole row's placement can be checked
// with a single vector comparison.
std::vector<float> lefts(const std::vector<CTextLayer::CharPtr>& row)
{
    std::vector<float> out;
    for (const auto& c : row)
        out.push_back(c->getLeft());
    return out;
}

// One ruby case: the base text and its ruby, the block width expected from the wider of the two
// rows, and the left edge expected for every character in each row; name becomes the test's
// suffix.
struct RubyCase {
    const char* name;
    std::string text, ruby;
    float width;
    std::vector<float> textLefts, rubyLefts;
};

class RubySpread : public ::testing::TestWithParam<RubyCase> { };

// Ruby at 12 pixels: three ruby characters (36) over one kanji (24) spread the kanji,
// one ruby character over two kanji spreads the ruby.
TEST_P(RubySpread, NarrowerRowIsSpreadEvenly)
{
    // The spread leaves equal gaps before, between and after the narrower row's characters: for 字字
    // under six 12-pixel ruby characters, (72 - 48) / 3 = 8, so the kanji sit at 8 and 8 + 24 + 8
    // = 40.
    CFontProperty font = testFont();
    font.rubySize = 12;
    auto layer = makeTextLayer(font);
    const RubyCase& c = GetParam();
    layer->addBlock(c.text, c.ruby);
    // addBlock makes one block, which lands first on the first line.
    const auto& block = *layer->getLines()[0]->blocks[0];
    EXPECT_FLOAT_EQ(block.width, c.width);
    EXPECT_EQ(lefts(block.chars), c.textLefts);
    EXPECT_EQ(lefts(block.rubyChars), c.rubyLefts);
    // Height 36 is the 12-pixel ruby row stacked on the 24-pixel text row, which is why the text
    // starts at top 12 and the ruby at 0.
    EXPECT_FLOAT_EQ(block.height, 36.0f);
    EXPECT_FLOAT_EQ(block.chars[0]->getTop(), 12.0f);
    EXPECT_FLOAT_EQ(block.rubyChars[0]->getTop(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, RubySpread,
    ::testing::Values(RubyCase { "RubyWider", "漢", "かんじ", 36.0f, { 6.0f }, { 0.0f, 12.0f, 24.0f } },
        RubyCase { "TextWider", "漢字", "か", 48.0f, { 0.0f, 24.0f }, { 18.0f } },
        RubyCase { "Equal", "漢", "かん", 24.0f, { 0.0f }, { 0.0f, 12.0f } },
        RubyCase { "TwoOverFour", "漢字", "かんじじ", 48.0f, { 0.0f, 24.0f }, { 0.0f, 12.0f, 24.0f, 36.0f } },
        RubyCase { "WiderRubySpreadsTwo", "字字", "じじじじじじ", 72.0f, { 8.0f, 40.0f },
            { 0.0f, 12.0f, 24.0f, 36.0f, 48.0f, 60.0f } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextBlock, KerningWidensEveryCharacterButNotTheRubyComparison)
{
    CFontProperty font = testFont();
    // Kerning adds 2 pixels to every character's advance, so one kanji takes 26.
    font.kerning = 2.0f;
    font.rubySize = 12;
    auto layer = makeTextLayer(font);
    layer->addBlock("漢", "かん");
    const auto& block = *layer->getLines()[0]->blocks[0];
    // S = 26 - 2 = 24 equals X = 24: the rows follow each other and the width is the text's.
    EXPECT_FLOAT_EQ(block.width, 26.0f);
    EXPECT_EQ(lefts(block.chars), std::vector<float> { 0.0f });
}

// Expected advance of one character, line height and text top for one style bitmask.
struct StyleCase {
    std::uint32_t style;
    float advance, lineHeight, textTop;
};

// Shadow and outline enlarge the glyph box, so they change the advance and the line.
TEST(TextBlock, ShadowAndOutlineChangeAdvanceAndLineHeight)
{
    // Each style adds its extra pixels once to the advance, twice to the line height and once to
    // the text's top: shadow adds 1 (25, 34, 9), outline 2 (26, 36, 10), and both together 3 (27,
    // 38, 11).
    const StyleCase cases[] = {
        { 0, 24.0f, 32.0f, 8.0f },
        { CFontProperty::STYLE_SHADOW, 25.0f, 34.0f, 9.0f },
        { CFontProperty::STYLE_OUTLINE, 26.0f, 36.0f, 10.0f },
        { CFontProperty::STYLE_SHADOW | CFontProperty::STYLE_OUTLINE, 27.0f, 38.0f, 11.0f },
    };
    for (const StyleCase& c : cases) {
        CFontProperty font = testFont();
        font.style = c.style;
        auto layer = makeTextLayer(font);
        layer->printAll("あい");
        const auto& line = *layer->getLines()[0];
        EXPECT_FLOAT_EQ(line.blocks[0]->chars[0]->advance, c.advance) << c.style;
        // The line holds the two printed characters, so its width is twice the advance.
        EXPECT_FLOAT_EQ(line.width, 2 * c.advance) << c.style;
        EXPECT_FLOAT_EQ(layer->getTextHeight(), c.lineHeight) << c.style;
        EXPECT_FLOAT_EQ(line.blocks[0]->chars[0]->getTop(), c.textTop) << c.style;
    }
}

TEST(TextBlock, OutlinedTextBreaksEarlier)
{
    CFontProperty font = testFont();
    font.style = CFontProperty::STYLE_OUTLINE;
    auto layer = makeTextLayer(font);
    // At 26 pixels per character only 24 characters fill the 624-pixel line, so the last two of
    // the 26 go down to the next line.
    layer->printAll(repeat("あ", 26));
    EXPECT_EQ(layer->getLines()[0]->blocks.size(), 24u); // 24 x 26 = 624
}

TEST(TextBlock, BlocksAlignAtTheBottomOfTheLine)
{
    auto layer = makeTextLayer();
    layer->printAll("あ");
    CFontProperty big = layer->getFont();
    big.size = 48;
    layer->setFont(big);
    layer->printAll("い");
    layer->layout();
    const auto& line = *layer->getLines()[0];
    // The ruby row of 8 sits above the 48-pixel character, giving 56.
    EXPECT_FLOAT_EQ(line.height, 56.0f);
    // The 24-pixel block is pushed down by 56 - 32 = 24 so that its bottom meets the bottom of the
    // 48-pixel block.
    EXPECT_FLOAT_EQ(line.blocks[0]->getTop(), 24.0f);
    EXPECT_FLOAT_EQ(line.blocks[1]->getTop(), 0.0f);
}

struct AlignCase {
    const char* word;
    std::int32_t align;
    std::string text;
    std::vector<float> blockLefts;
};

TEST(TextBlock, EachAlignment)
{
    // Two 24-pixel blocks in a 624-pixel line: center starts at (624 - 48) / 2 = 288 and right at
    // 624 - 48 = 576. Equalize spreads three blocks so that the first starts at 0 and the last
    // ends at 624, with gaps of (624 - 72) / 2 = 276, which puts the middle block at 300. A single
    // block stays at the left.
    const AlignCase cases[] = {
        { "left", CFontProperty::ALIGN_LEFT, "ああ", { 0.0f, 24.0f } },
        { "center", CFontProperty::ALIGN_CENTER, "ああ", { 288.0f, 312.0f } },
        { "right", CFontProperty::ALIGN_RIGHT, "ああ", { 576.0f, 600.0f } },
        { "equalize", CFontProperty::ALIGN_EQUALIZE, "あああ", { 0.0f, 300.0f, 600.0f } },
        { "equalize one block", CFontProperty::ALIGN_EQUALIZE, "あ", { 0.0f } },
    };
    for (const AlignCase& c : cases) {
        CFontProperty font = testFont();
        font.align = c.align;
        auto layer = makeTextLayer(font);
        layer->printAll(c.text);
        layer->layout();
        std::vector<float> got;
        for (const auto& block : layer->getLines()[0]->blocks)
            got.push_back(block->getLeft());
        EXPECT_EQ(got, c.blockLefts) << c.word;
    }
}

TEST(TextBlock, LayoutPlacesLinesAndTheEntireAnchor)
{
    struct Case {
        std::int32_t align;
        float anchorX;
    };
    // The anchor is the middle of the text as aligned, measured from the text area and not from
    // font.left: left gives 0 + 48 / 2 = 24, center 288 + 24 = 312, right 576 + 24 = 600. Equalize
    // spans the whole 624, so its anchor is also 312.
    const Case cases[] = { { CFontProperty::ALIGN_LEFT, 24.0f }, { CFontProperty::ALIGN_CENTER, 312.0f },
        { CFontProperty::ALIGN_EQUALIZE, 312.0f }, { CFontProperty::ALIGN_RIGHT, 600.0f } };
    for (const Case& c : cases) {
        CFontProperty font = testFont();
        font.left = 10.0f;
        font.top = 20.0f;
        font.align = c.align;
        font.entireRotate = 30.0f;
        auto layer = makeTextLayer(font);
        layer->printAll("ああ\nあ");
        layer->layout();
        EXPECT_TRUE(layer->isLaidOut());
        EXPECT_FLOAT_EQ(layer->getFont().entireAnchorX, c.anchorX) << c.align;
        // Two lines of 32 make the text 64 high, and half of that is 32.
        EXPECT_FLOAT_EQ(layer->getFont().entireAnchorY, 32.0f);
        const auto& second = *layer->getLines()[1];
        EXPECT_FLOAT_EQ(second.getLeft(), 10.0f);
        EXPECT_FLOAT_EQ(second.getTop(), 52.0f);
        // Each line turns about the same point of the text: the anchor seen from the line.
        EXPECT_FLOAT_EQ(second.getAnchorY(), 0.0f);
        // The entire rotation is copied onto each line instead of being applied once to the layer.
        EXPECT_FLOAT_EQ(second.getRotate(), 30.0f);
    }
}

TEST(TextBlock, EntireTransformTurnsTheWholeTextAboutOnePoint)
{
    CFontProperty font = testFont();
    font.entireRotate = 180.0f;
    auto layer = makeTextLayer(font);
    layer->printAll("ああ\nああ");
    // process is called with an identity matrix and full opacity, so the world matrices come only
    // from the text's own transform.
    layer->process(CMatrix2D(), 1.0f, LayerPointer());
    // Turned half round the centre of the 48 x 64 text, the lines swap places upside down.
    const auto& first = *layer->getLines()[0];
    const auto& second = *layer->getLines()[1];
    const TPointF a = first.getWorldMatrix().transformPoint(0, 0);
    const TPointF b = second.getWorldMatrix().transformPoint(0, 0);
    EXPECT_NEAR(a.getX(), 48.0f, 1e-3);
    EXPECT_NEAR(a.getY(), 64.0f, 1e-3);
    EXPECT_NEAR(b.getX(), 48.0f, 1e-3);
    EXPECT_NEAR(b.getY(), 32.0f, 1e-3);
}

TEST(TextBlock, GlyphFollowsTheTextEnd)
{
    struct Case {
        const char* name;
        bool hung;
        std::string text;
        bool onLastBlock;
        float left, top;
    };
    // The glyph's position is taken relative to the block that holds it. Left 24 is the right edge
    // of a 24-pixel block, even after 26 characters fill the line, because a hung glyph may stand
    // past the edge. Without hanging, it goes to the first block at (0, 32), one line lower, where
    // the next line would begin.
    const Case cases[] = {
        { "fits after the text", true, "ああ", true, 24.0f, 0.0f },
        { "hangs past the edge", true, repeat("あ", 26), true, 24.0f, 0.0f },
        { "starts the next line", false, repeat("あ", 26), false, 0.0f, 32.0f },
    };
    for (const Case& c : cases) {
        CFontProperty font = testFont();
        font.hung = c.hung;
        auto layer = makeTextLayer(font);
        layer->printAll(c.text);
        auto glyph = std::make_shared<CSizedObject>();
        layer->attachGlyph(glyph);
        const auto& blocks = layer->getLines()[0]->blocks;
        EXPECT_EQ((c.onLastBlock ? blocks.back() : blocks.front())->attached, glyph) << c.name;
        EXPECT_FLOAT_EQ(glyph->getLeft(), c.left) << c.name;
        EXPECT_FLOAT_EQ(glyph->getTop(), c.top) << c.name;
    }
}

TEST(TextBlock, GlyphOnAnEmptyLineAndDetached)
{
    auto layer = makeTextLayer();
    layer->printAll("あ\n");
    auto glyph = std::make_shared<CDisplayObject>();
    layer->attachGlyph(glyph);
    EXPECT_EQ(layer->getLines()[1]->attached, glyph);
    layer->printAll("い");
    // Attaching again after text reaches that line moves the glyph to the line's last block and
    // clears the line's own slot.
    layer->attachGlyph(glyph);
    EXPECT_EQ(layer->getLines()[1]->attached, nullptr) << "moved, not copied";
    EXPECT_EQ(layer->getLines()[1]->blocks.back()->attached, glyph);
    // Passing null detaches the glyph from the block that held it.
    layer->attachGlyph(nullptr);
    EXPECT_EQ(layer->getLines()[1]->blocks.back()->attached, nullptr);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Containers size their intermediate pictures by these bounds: the text, not the area
// from the layer origin, and a hanging mark past the edge included.
TEST(TextBlock, BoundsCoverTheLinesAsPlaced)
{
    // A 48-pixel area fits two characters, so 。 hangs as a third character (72 wide) and い starts
    // the second line, making the text 64 high.
    CFontProperty font = testFont(48.0f, 100.0f);
    font.left = 10.0f;
    font.top = 20.0f;
    auto layer = makeTextLayer(font);
    layer->printAll("ああ。い");
    // The one-pixel starting rectangle lies inside the text, so after extending it only the text's
    // extent shows; right and bottom are inclusive edges, hence the - 1.
    TRectF bounds(30.0f, 30.0f, 1.0f, 1.0f);
    layer->extendBounds(bounds, CMatrix2D(), false);
    EXPECT_FLOAT_EQ(bounds.getLeft(), 10.0f);
    EXPECT_FLOAT_EQ(bounds.getTop(), 20.0f);
    EXPECT_FLOAT_EQ(bounds.getRight(), 10.0f + 72.0f - 1.0f);
    EXPECT_FLOAT_EQ(bounds.getBottom(), 20.0f + 64.0f - 1.0f);
}

} // namespace
} // namespace velmora
