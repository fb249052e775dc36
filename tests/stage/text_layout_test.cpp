// Line breaking of message text: kinsoku, hanging, push-back, words, indents, overflow.
#include "stage/text_layer_fixture.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::blockTexts;
using test::lineText;
using test::makeTextLayer;
using test::repeat;
using test::testFont;

const std::string A = "あ";

TEST(TextLayout, ThirtyCharactersBreakAfterTwentySix)
{
    auto layer = makeTextLayer();
    EXPECT_EQ(layer->printAll(repeat(A, 30)), 30);
    // 26 × 24 = 624 fills the first line exactly, and the remaining 4 characters start a second
    // line, giving two lines of 32 for a height of 64.
    ASSERT_EQ(layer->getLines().size(), 2u);
    EXPECT_EQ(lineText(*layer->getLines()[0]), repeat(A, 26));
    EXPECT_EQ(lineText(*layer->getLines()[1]), repeat(A, 4));
    EXPECT_FLOAT_EQ(layer->getTextWidth(), 624.0f);
    EXPECT_FLOAT_EQ(layer->getTextHeight(), 64.0f);
}

struct BreakCase {
    const char* name;
    bool hung;
    std::string text;
    std::vector<std::string> lines;
};

class LineStartRules : public ::testing::TestWithParam<BreakCase> { };

TEST_P(LineStartRules, KeepTheirCharactersTogether)
{
    CFontProperty font = testFont();
    font.hung = GetParam().hung;
    auto layer = makeTextLayer(font);
    layer->printAll(GetParam().text);
    std::vector<std::string> lines;
    for (const auto& line : layer->getLines())
        lines.push_back(lineText(*line));
    EXPECT_EQ(lines, GetParam().lines);
}

// With hanging off, 。 may not start a line, so the 26th あ goes down with it. An opener may not end
// a line, so 「 or ( in the 26th slot moves down. hello (60 pixels) no longer fits after the 24
// characters and the space (600 pixels), so the whole word moves. Each digit is its own block, so
// two digits fill the line to 624 and the third goes down.
INSTANTIATE_TEST_SUITE_P(Cases, LineStartRules,
    ::testing::Values(
        // The closing mark hangs past the right edge: line 1 is 27 characters wide.
        BreakCase { "ClosingMarkHangs", true, repeat(A, 26) + "。い", { repeat(A, 26) + "。", "い" } },
        BreakCase { "ClosingMarkTakesTheLastCharacterDownWithHangingOff", false, repeat(A, 26) + "。い",
            { repeat(A, 25), A + "。い" } },
        // A second closing mark cannot hang too: the pair moves down with its character.
        BreakCase { "OpeningBracketMovesDownWithTheNextCharacter", true, repeat(A, 25) + "「い」",
            { repeat(A, 25), "「い」" } },
        BreakCase { "AsciiOpenerToo", true, repeat(A, 25) + "(xy", { repeat(A, 25), "(xy" } },
        BreakCase { "AWordMovesWhole", true, repeat(A, 24) + " hello", { repeat(A, 24) + " ", "hello" } },
        BreakCase { "DigitsAreNotAWord", true, repeat(A, 25) + "123", { repeat(A, 25) + "12", "3" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLayout, ClosingMarkHangingPastTheEdgeWidensTheLine)
{
    auto layer = makeTextLayer();
    layer->printAll(repeat(A, 26) + "。");
    // 27 × 24 = 648 with the hanging mark; the break falls after it, so the second line is empty.
    EXPECT_FLOAT_EQ(layer->getLines()[0]->width, 648.0f);
    EXPECT_TRUE(layer->getLines()[1]->isEmpty());
}

TEST(TextLayout, ExplicitNewLineSuppressesTheRules)
{
    CFontProperty font = testFont();
    font.hung = false;
    auto layer = makeTextLayer(font);
    layer->printAll("あい\n。う");
    ASSERT_EQ(layer->getLines().size(), 2u);
    EXPECT_EQ(lineText(*layer->getLines()[0]), "あい");
    EXPECT_EQ(lineText(*layer->getLines()[1]), "。う");
}

TEST(TextLayout, WordTooLongForAnyLineReturnsMinusOneWithTheRest)
{
    auto layer = makeTextLayer();
    // 53 × 12 = 636 is wider than the 624-pixel line, so the word cannot fit even on an empty
    // line.
    const std::string word = repeat("a", 53); // 636 pixels
    std::string rest;
    EXPECT_EQ(layer->print("あい" + word + "う", rest), CTextLayer::PRINT_TOO_WIDE);
    EXPECT_EQ(rest, word + "う");
    // What came before the word is printed and counted: the caller records exactly that.
    EXPECT_EQ(lineText(*layer->getLines()[0]), "あい");
    EXPECT_EQ(layer->getCharCount(), 2);
    // printAll returns the running total of characters, not the number it added.
    EXPECT_EQ(layer->printAll("え"), 3) << "numbering goes on where the printed text ended";
}

TEST(TextLayout, PageOverflowReturnsMinusTwoWithTheRest)
{
    // A 64-pixel height holds two lines, so 52 characters fill the page.
    auto layer = makeTextLayer(testFont(624.0f, 64.0f));
    std::string rest;
    const std::string text = repeat(A, 52) + "いうえ";
    EXPECT_EQ(layer->print(text, rest), CTextLayer::PRINT_OVERFLOW);
    EXPECT_EQ(rest, "いうえ");
    EXPECT_EQ(layer->getCharCount(), 52);
    EXPECT_EQ(lineText(*layer->getLines()[1]), repeat(A, 26));
    // Printing nothing reports the page's count of 52 rather than an overflow.
    EXPECT_EQ(layer->print("", rest), 52);
}

// An opener at the end of the last line of a full page used to be taken off the line
// and destroyed with the block that overflowed, although the rest starts after it.
TEST(TextLayout, OpenerOnAFullPageStaysPrinted)
{
    // The 32-pixel page holds a single line: 25 characters and 「 fill all 26 slots, so the text
    // after 「 is returned and 「 stays counted.
    auto layer = makeTextLayer(testFont(624.0f, 32.0f));
    std::string rest;
    EXPECT_EQ(layer->print(repeat(A, 25) + "「い」", rest), CTextLayer::PRINT_OVERFLOW);
    EXPECT_EQ(rest, "い」");
    EXPECT_EQ(lineText(*layer->getLines()[0]), repeat(A, 25) + "「");
    EXPECT_EQ(layer->getCharCount(), 26);
}

TEST(TextLayout, IndentByABracketPair)
{
    auto layer = makeTextLayer();
    // Opening and closing bracket pairs; the range 0 and no nesting are explained with the next
    // test.
    layer->setIndent({ { "「", "」" } }, 0, false);
    layer->printAll("あ「" + repeat("い", 30) + "」" + repeat("う", 30));
    const auto& lines = layer->getLines();
    ASSERT_GE(lines.size(), 3u);
    // The second line starts under the first character after the bracket.
    EXPECT_EQ(blockTexts(*lines[1]).front(), "<indent>");
    EXPECT_FLOAT_EQ(lines[1]->blocks.front()->width, 48.0f);
    EXPECT_EQ(lineText(*lines[1]), repeat("い", 6) + "」" + repeat("う", 17));
    EXPECT_EQ(blockTexts(*lines[2]).front(), "う") << "closed: no indent after the closer";
}

// An opener right after the indent cannot go down with a word that only fits without it:
// moving it again would start the same line over and over until the page was full of
// empty indented lines.
TEST(TextLayout, OpenerAtTheIndentStaysWhenTheWordNeedsTheNextLine)
{
    auto layer = makeTextLayer();
    layer->setIndent({ { "「", "」" } }, 0, false);
    std::string rest;
    const std::string text = repeat(A, 20) + "「" + repeat("い", 4) + "『" + "abcdefghi";
    EXPECT_GT(layer->print(text, rest), 0);
    const auto& lines = layer->getLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(blockTexts(*lines[1]), (std::vector<std::string> { "<indent>", "『" }));
    EXPECT_EQ(blockTexts(*lines[2]), (std::vector<std::string> { "<indent>", "abcdefghi" }));
}

TEST(TextLayout, IndentRangeAndNesting)
{
    struct Case {
        std::int32_t range;
        bool nest;
        std::string text;
        float indent; // 0 = none on the second line
    };
    // Range 1 rejects an opener in the second position and range 2 accepts it. Range 0 sets no
    // limit, since a third-character opener still indents with nesting. Without nesting the outer
    // 「 sets the indent (24); with nesting the inner one does (72, the width of 「あ「).
    const Case cases[] = {
        { 1, false, "あ「" + repeat("い", 30), 0.0f }, // the opener is the 2nd character
        { 2, false, "あ「" + repeat("い", 30), 48.0f },
        { 0, false, "「あ「" + repeat("い", 30), 24.0f }, // no nesting: the outer one holds
        { 0, true, "「あ「" + repeat("い", 30), 72.0f },
    };
    for (const Case& c : cases) {
        auto layer = makeTextLayer();
        layer->setIndent({ { "「", "」" } }, c.range, c.nest);
        layer->printAll(c.text);
        const auto& second = *layer->getLines()[1];
        const bool spacer = second.blocks.front()->spacer;
        EXPECT_EQ(spacer ? second.blocks.front()->width : 0.0f, c.indent) << c.text << " " << c.range;
    }
}

TEST(TextLayout, NewLineInsideAnIndentStartsAtTheIndent)
{
    auto layer = makeTextLayer();
    layer->setIndent({ { "「", "」" } }, 0, false);
    layer->printAll("あ「い\nう」\nえ");
    const auto& lines = layer->getLines();
    EXPECT_EQ(blockTexts(*lines[1]), (std::vector<std::string> { "<indent>", "う", "」" }));
    EXPECT_EQ(blockTexts(*lines[2]), (std::vector<std::string> { "え" }));
}

TEST(TextLayout, NewLineOnlyIfNotEmpty)
{
    auto layer = makeTextLayer();
    // newLine(true) adds a line only when the current line has text, so it does nothing on the
    // first empty line and nothing a second time after あ.
    layer->newLine(true);
    EXPECT_EQ(layer->getLines().size(), 1u);
    layer->printAll("あ");
    layer->newLine(true);
    layer->newLine(true);
    EXPECT_EQ(layer->getLines().size(), 2u);
    layer->newLine(false);
    EXPECT_EQ(layer->getLines().size(), 3u);
    // Three lines of 32 each.
    EXPECT_FLOAT_EQ(layer->getTextHeight(), 96.0f) << "empty lines keep the font's height";
}

TEST(TextLayout, WordPartsJoinOnlyTheirOwnCharacters)
{
    auto layer = makeTextLayer();
    layer->setWordParts({ "ー", "…" });
    layer->printAll("あ……ーいab");
    // Only the word-part characters join one another; with word parts set here, a and b stay
    // separate blocks.
    EXPECT_EQ(blockTexts(*layer->getLines()[0]), (std::vector<std::string> { "あ", "……ー", "い", "a", "b" }));
}

TEST(TextLayout, WordPartsBlockMovesWhole)
{
    auto layer = makeTextLayer();
    layer->setWordParts({ "…" });
    // The two-character block would be the 26th and 27th characters, and because it cannot split,
    // all of it goes down.
    layer->printAll(repeat(A, 25) + "……");
    EXPECT_EQ(lineText(*layer->getLines()[1]), "……");
}

TEST(TextLayout, EmptyProhibitRestoresTheDefaults)
{
    auto layer = makeTextLayer();
    const auto head = layer->getHeadProhibited();
    const auto foot = layer->getFootProhibited();
    layer->setProhibit({ "あ" }, { "い" });
    EXPECT_EQ(layer->getHeadProhibited(), (std::set<std::string> { "あ" }));
    layer->setProhibit({}, {});
    EXPECT_EQ(layer->getHeadProhibited(), head);
    EXPECT_EQ(layer->getFootProhibited(), foot);
    // The restored defaults include the full-width full stop and exclamation mark as head rules,
    // and 「 and ( as foot rules.
    EXPECT_TRUE(head.count("。") && head.count("!") && foot.count("「") && foot.count("("));
}

TEST(TextLayout, CustomHeadProhibitionApplies)
{
    CFontProperty font = testFont();
    font.hung = false;
    auto layer = makeTextLayer(font);
    layer->setProhibit({ "ん" }, { "「" });
    // ん may no longer start a line, and with hanging off the last あ goes down with it.
    layer->printAll(repeat(A, 26) + "ん");
    EXPECT_EQ(lineText(*layer->getLines()[1]), A + "ん");
}

} // namespace
} // namespace velmora
