// Characters of message text in each script encoding, and the default kinsoku sets.
#include "stage/text_layer_fixture.h"
#include "storage/encoding.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::lineText;
using test::makeTextLayer;
using test::repeat;

// The encoding number is the one used throughout these tests: 0 for Shift_JIS, 1 for EUC-JP and 2
// for UTF-8, as the case names and the fixture's UTF-8 setting show.
struct SplitCase {
    const char* name;
    std::int32_t encoding;
    std::string text;
    std::vector<std::string> characters;
};

class SplitCharacters : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SplitCharacters, StepOverTrailBytesAndNeverReadPastTheEnd)
{
    std::vector<std::string> got;
    // The views point into the case's text and are copied into strings so they can be compared
    // with the expected list.
    for (std::string_view c : CTextLayer::splitCharacters(GetParam().text, GetParam().encoding))
        got.emplace_back(c);
    EXPECT_EQ(got, GetParam().characters);
}

// A lead byte always takes its trail byte, even one in the ASCII range. A lead byte cut off by the
// end of the text, or a stray continuation byte, becomes a short character of its own, so the loop
// never reads past the end.
INSTANTIATE_TEST_SUITE_P(Cases, SplitCharacters,
    ::testing::Values(SplitCase { "SjisKanaAndHalfWidth", 0,
                          "\x82\xa0"
                          "a\xb1",
                          { "\x82\xa0", "a", "\xb1" } },
        SplitCase { "SjisTrailByteLooksAscii", 0,
            "\x83\x5c"
            "b",
            { "\x83\x5c", "b" } },
        SplitCase { "SjisTruncated", 0, "a\x82", { "a", "\x82" } },
        SplitCase { "Eucjp", 1,
            "\xa4\xa2\x8e\xb1"
            "b",
            { "\xa4\xa2", "\x8e\xb1", "b" } },
        SplitCase { "EucjpTruncated", 1, "\xa4", { "\xa4" } },
        SplitCase { "Utf8", 2, "あa😀", { "あ", "a", "😀" } },
        SplitCase { "Utf8Truncated", 2, "a\xe3\x81", { "a", "\xe3\x81" } },
        SplitCase { "Utf8StrayContinuation", 2,
            "\x81"
            "a",
            { "\x81", "a" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextChars, DefaultSetsPerEncoding)
{
    struct Case {
        std::int32_t encoding;
        std::size_t head, foot;
        std::string fullStop; // 。 in the encoding, "" when absent
    };
    // Head sets hold characters that may not start a line, and foot sets hold those that may not
    // end one. EUC-JP has the smaller sets, 10 and 3, so no full stop is checked for it.
    const Case cases[] = { { 0, 26, 10, utf8ToSjis("。") }, { 1, 10, 3, "" }, { 2, 26, 10, "。" } };
    for (const Case& c : cases) {
        const auto head = CTextLayer::defaultHeadProhibited(c.encoding);
        const auto foot = CTextLayer::defaultFootProhibited(c.encoding);
        EXPECT_EQ(head.size(), c.head) << c.encoding;
        EXPECT_EQ(foot.size(), c.foot) << c.encoding;
        if (!c.fullStop.empty()) {
            EXPECT_TRUE(head.count(c.fullStop)) << c.encoding;
        }
        // Whatever the encoding, the ASCII ? may never start a line and [ may never end one.
        EXPECT_TRUE(head.count("?") && foot.count("[")) << c.encoding;
    }
}

TEST(TextChars, ShiftJisTextBreaksAndHangsLikeUtf8)
{
    auto layer = makeTextLayer();
    layer->setEncoding(0);
    EXPECT_EQ(layer->printAll(utf8ToSjis(repeat("あ", 26) + "。い")), 28);
    ASSERT_EQ(layer->getLines().size(), 2u);
    EXPECT_EQ(lineText(*layer->getLines()[0]), utf8ToSjis(repeat("あ", 26) + "。"));
    // 27 × 24 = 648, with the hanging mark included.
    EXPECT_FLOAT_EQ(layer->getLines()[0]->width, 648.0f);
    EXPECT_FLOAT_EQ(layer->getLines()[1]->blocks[0]->width, 24.0f) << "read as one full-width glyph";
}

TEST(TextChars, AsciiWordsAndSingleBytes)
{
    auto layer = makeTextLayer();
    layer->printAll("Hi, you2!");
    std::vector<std::string> blocks;
    for (const auto& block : layer->getLines()[0]->blocks)
        blocks.push_back(block->text);
    // A run of ASCII letters forms one word block, while punctuation, the space and the digit each
    // form their own block; all nine are 12 pixels wide.
    EXPECT_EQ(blocks, (std::vector<std::string> { "Hi", ",", " ", "you", "2", "!" }));
    EXPECT_FLOAT_EQ(layer->getTextWidth(), 9 * 12.0f);
}

TEST(TextChars, VerticalTextTurnsEveryLine)
{
    CFontProperty font = test::testFont();
    font.vertical = true;
    auto layer = makeTextLayer(font);
    layer->printAll("あい\nう");
    layer->layout();
    for (const auto& line : layer->getLines())
        EXPECT_FLOAT_EQ(line->getRotate(), 90.0f);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// A face that no back-end knows makes no characters: nothing is drawn in another face.
TEST(TextChars, MissingFaceMakesNoCharacters)
{
    CFontProperty font = test::testFont();
    font.face = "NoSuchFace";
    auto layer = makeTextLayer(font);
    // Characters that cannot be drawn are not counted either.
    EXPECT_EQ(layer->printAll("あい"), 0);
    EXPECT_FLOAT_EQ(layer->getTextWidth(), 0.0f);
    font.face = test::IPA_GOTHIC;
    layer->setFont(font);
    // The count stays at 1 because the two failed characters were never counted.
    EXPECT_EQ(layer->printAll("う"), 1) << "the next good face works again";
    EXPECT_FLOAT_EQ(layer->getTextWidth(), 24.0f);
}

} // namespace
} // namespace velmora
