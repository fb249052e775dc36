// Reveal and clearing tweens of message text: which characters move, when, and to what.
#include "stage/text_layer_fixture.h"
#include "stage/tween_table.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::makeTextLayer;
using Info = CTextLayer::CTweenInfo;

// The tween table is process-wide: every test runs on its own stretch of the clock.
std::uint32_t freshClock()
{
    // The counter is static, so it persists from one test to the next in the process. The first
    // call returns 2000000 and the next returns 3000000, which leaves a million milliseconds
    // between the clocks of consecutive tests.
    static std::uint32_t base = 1000000;
    base += 1000000;
    return base;
}

// Builds an incoming alpha tween with diff -1. An opaque character jumps to 1 + (-1) = 0 and
// tweens back to 1 over time ms. Each character's start is held back by delay ms for each place it
// has in the reveal order.
Info fadeIn(std::int32_t time = 100, std::int32_t delay = 10)
{
    Info info;
    info.kind = Info::KIND_ALPHA;
    info.diff = -1.0f;
    info.time = time;
    info.delay = delay;
    return info;
}

// Collects alphas in line, block, character order, which is the order the reveal numbers
// characters in RevealDelaysEachCharacterByItsOrder.
std::vector<float> alphas(const CTextLayer& layer)
{
    std::vector<float> out;
    for (const auto& line : layer.getLines())
        for (const auto& block : line->blocks)
            for (const auto& c : block->chars)
                out.push_back(c->getAlpha());
    return out;
}

TEST(TextTweens, RevealDelaysEachCharacterByItsOrder)
{
    auto layer = makeTextLayer();
    layer->printAll("あいう");
    layer->startTextTweens({ fadeIn() }, true);
    // startTextTweens sets the start values itself, before any updateTweens call.
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 0.0f, 0.0f, 0.0f })) << "hidden at once";
    EXPECT_FALSE(layer->isTextTweenDone());
    const std::uint32_t t = freshClock();
    // The first update fixes the tweens' start time, so the delays count from t.
    updateTweens(t);
    updateTweens(t + 15);
    const std::vector<float> mid = alphas(*layer);
    // At t + 15 the first character (delay 0) is 15 of its 100 ms in, giving alpha 0.15. The
    // second (delay 10) is 5 ms in, giving 0.05. The third (delay 20) has not begun.
    EXPECT_NEAR(mid[0], 0.15f, 1e-4);
    EXPECT_NEAR(mid[1], 0.05f, 1e-4);
    EXPECT_FLOAT_EQ(mid[2], 0.0f);
    // The third character ends at t + 20 + 100 = t + 120, so by t + 200 every reveal has finished.
    updateTweens(t + 200);
    updateTweens(t + 201);
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 1.0f, 1.0f, 1.0f }));
    EXPECT_TRUE(layer->isTextTweenDone());
}

TEST(TextTweens, OnlyTextPrintedSinceTheLastRevealAnimates)
{
    auto layer = makeTextLayer();
    layer->printAll("あい");
    layer->startTextTweens({ fadeIn() }, true);
    // The first reveal ends before more text is printed, so 'あい' stays at alpha 1 and only 'うえ' is
    // hidden.
    layer->finishTextTweens();
    layer->printAll("うえ");
    layer->startTextTweens({ fadeIn() }, true);
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 1.0f, 1.0f, 0.0f, 0.0f }));
    // One tween is made for each newly printed character, two here.
    EXPECT_EQ(layer->getTextTweens().size(), 2u);
    // startTextTweens moved the mark to the character count, so a later reveal with true begins
    // after index 3.
    EXPECT_EQ(layer->getRevealedFrom(), 4);
    // Showing the whole page again (scein) takes every character.
    layer->finishTextTweensAndRelayout();
    // With false the reveal ignores the mark and hides every character on the page, including the
    // two already shown.
    layer->startTextTweens({ fadeIn() }, false);
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.0f }));
}

TEST(TextTweens, ClickFinishesEveryRevealAtOnce)
{
    auto layer = makeTextLayer();
    layer->printAll("あいうえお");
    // With time 1000 and delay 500, the fifth character alone would run until 4 × 500 + 1000 =
    // 3000 ms after the first update. Here no update is made at all.
    layer->startTextTweens({ fadeIn(1000, 500) }, true);
    EXPECT_FALSE(layer->isTextTweenDone());
    layer->finishTextTweens();
    EXPECT_TRUE(layer->isTextTweenDone());
    EXPECT_EQ(alphas(*layer), (std::vector<float>(5, 1.0f)));
}

TEST(TextTweens, EmptyDescriptionsShowNewTextAtOnce)
{
    auto layer = makeTextLayer();
    layer->printAll("あい");
    // With no descriptions no tween is made and the layer counts as done at once. The mark still
    // advances past both characters, which keep alpha 1.
    layer->startTextTweens({}, true);
    EXPECT_TRUE(layer->isTextTweenDone());
    EXPECT_EQ(layer->getRevealedFrom(), 2);
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 1.0f, 1.0f }));
}

TEST(TextTweens, RevealOrderOfTextRubyAndBlocks)
{
    CFontProperty font = test::testFont();
    font.rubySize = 12;
    auto layer = makeTextLayer(font);
    layer->printAll("あ");
    // The empty reveal marks 'あ' as shown, so the order collected below covers only the two blocks
    // added after it.
    layer->startTextTweens({}, true);
    layer->addBlock("漢字", "かんじ");
    layer->addBlock("い", "");
    const CTextLayer::CRevealOrder order = layer->collectRevealOrder();
    ASSERT_EQ(order.blocks.size(), 2u);
    // The three base characters 漢, 字 and い are numbered from 0, not from 1, because 'あ' is already
    // revealed.
    EXPECT_EQ(order.textOrder, (std::vector<float> { 0.0f, 1.0f, 2.0f }));
    ASSERT_EQ(order.rubyOrder.size(), 3u);
    // The three ruby characters spread in steps of 2/3 over the two base places of 漢字: 0, 2/3 and
    // 4/3.
    EXPECT_FLOAT_EQ(order.rubyOrder[1], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(order.rubyOrder[2], 4.0f / 3.0f);
    // Block numbers come from the front of the whole text's sequence 0, 1, 3.
    EXPECT_EQ(order.blockOrder, (std::vector<float> { 0.0f, 1.0f }));
}

// Pairs a tween kind and a diff with a getter that reads the property that kind changes, so one
// loop covers every kind.
struct KindCase {
    std::int32_t kind;
    float diff;
    float (*get)(const IDisplayObject&);
};

// These are captureless free functions, so they fit the plain function pointer in KindCase.
float leftOf(const IDisplayObject& o)
{
    return o.getLeft();
}
float topOf(const IDisplayObject& o)
{
    return o.getTop();
}
float alphaOf(const IDisplayObject& o)
{
    return o.getAlpha();
}
float xScaleOf(const IDisplayObject& o)
{
    return o.getXScale();
}
float yScaleOf(const IDisplayObject& o)
{
    return o.getYScale();
}
float rotateOf(const IDisplayObject& o)
{
    return o.getRotate();
}

// Incoming: jumps to current + diff and returns; outgoing: moves to current + diff.
TEST(TextTweens, EachKindIncomingAndOutgoing)
{
    // Six kinds, each run incoming and outgoing, on a character and on its whole block, give 24
    // fresh layers.
    const KindCase kinds[] = { { Info::KIND_LEFT, 30.0f, leftOf }, { Info::KIND_TOP, -20.0f, topOf },
        { Info::KIND_ALPHA, -0.5f, alphaOf }, { Info::KIND_XSCALE, 1.0f, xScaleOf },
        { Info::KIND_YSCALE, 0.5f, yScaleOf }, { Info::KIND_ROTATE, 45.0f, rotateOf } };
    for (const KindCase& k : kinds) {
        for (bool outgoing : { false, true }) {
            for (bool entire : { false, true }) {
                auto layer = makeTextLayer();
                layer->printAll("い");
                // layout() runs first so that 'before' is read from the laid-out block.
                layer->layout();
                const auto& block = layer->getLines()[0]->blocks[0];
                // With entire the tween moves the block as one object; otherwise it moves the
                // first character.
                const IDisplayObject& target
                    = entire ? static_cast<const IDisplayObject&>(*block) : *block->chars[0];
                const float before = k.get(target);
                Info info;
                info.kind = k.kind;
                info.diff = k.diff;
                info.time = 100;
                info.outgoing = outgoing;
                info.entire = entire;
                layer->startTextTweens({ info }, true);
                // Take KIND_LEFT with diff 30. An incoming tween puts left at before + 30 straight
                // away, and finish brings it back to before. An outgoing tween leaves left at
                // before at the start and ends at before + 30.
                EXPECT_FLOAT_EQ(k.get(target), outgoing ? before : before + k.diff) << k.kind;
                layer->finishTextTweens();
                EXPECT_FLOAT_EQ(k.get(target), outgoing ? before + k.diff : before) << k.kind;
            }
        }
    }
}

TEST(TextTweens, KindNoneMakesNoTween)
{
    auto layer = makeTextLayer();
    layer->printAll("あい");
    Info info = fadeIn();
    info.kind = Info::KIND_NONE;
    layer->startTextTweens({ info }, true);
    // KIND_NONE adds nothing to the layer's tween list.
    EXPECT_TRUE(layer->getTextTweens().empty());
}

TEST(TextTweens, NegativeTimeAndDelayEndAtOnce)
{
    auto layer = makeTextLayer();
    layer->printAll("あい");
    // Both time and delay are negative here.
    layer->startTextTweens({ fadeIn(-5, -100) }, true);
    const std::uint32_t t = freshClock();
    updateTweens(t);
    updateTweens(t + 1);
    // The first update at t and one more at t + 1 are enough for both characters to be done and
    // fully shown.
    EXPECT_TRUE(layer->isTextTweenDone());
    EXPECT_EQ(alphas(*layer), (std::vector<float> { 1.0f, 1.0f }));
}

// The random order is a permutation: at each delay step exactly one more character starts.
TEST(TextTweens, RandomDelayPermutesTheOrder)
{
    auto layer = makeTextLayer();
    layer->printAll("あいうえおかきくけこ");
    // Ten characters with delay steps of 100 ms and a 1000 ms fade, so no character finishes while
    // the steps are sampled.
    Info info = fadeIn(1000, 100);
    info.randomDelay = true;
    layer->startTextTweens({ info }, true);
    const std::uint32_t t = freshClock();
    updateTweens(t);
    for (int step = 0; step < 10; ++step) {
        // Sampling at t + 50 + 100 × step falls midway between start times. The delays 0 to 100 ×
        // step have begun and the next has not. So exactly step + 1 characters are above 0 only if
        // the random delays use each of the ten slots once.
        updateTweens(t + 50 + 100 * std::uint32_t(step));
        int moving = 0;
        for (float a : alphas(*layer))
            moving += a > 0.0f ? 1 : 0;
        EXPECT_EQ(moving, step + 1);
    }
}

TEST(TextTweens, ClearingAnimatesTheOldPageAndStartsANewOne)
{
    auto layer = makeTextLayer();
    layer->printAll("あい\nう");
    // An outgoing fade with no delay, so both lines finish together 100 ms after the first update.
    Info out = fadeIn(100, 0);
    out.outgoing = true;
    layer->clearText({ out });
    // clearText moves the two printed lines into the clearing list and leaves one empty line on
    // the page.
    EXPECT_EQ(layer->getClearingLines().size(), 2u);
    EXPECT_EQ(layer->getLines().size(), 1u);
    EXPECT_EQ(layer->getCharCount(), 0);
    EXPECT_FLOAT_EQ(layer->getTextHeight(), 32.0f);
    EXPECT_FALSE(layer->isClearTweenDone());
    const std::uint32_t t = freshClock();
    updateTweens(t);
    updateTweens(t + 100);
    updateTweens(t + 101);
    // The clear counts as done only after updates past t + 100.
    EXPECT_TRUE(layer->isClearTweenDone());
    // The new page numbers and reveals from 0 again.
    EXPECT_EQ(layer->printAll("え"), 1);
    layer->startTextTweens({ fadeIn() }, true);
    // A single tween is made: the reveal counts from the new page's start, not from the three old
    // characters.
    EXPECT_EQ(layer->getTextTweens().size(), 1u);
    layer->clear();
    EXPECT_TRUE(layer->getClearingLines().empty()) << "released by the next clear";
}

TEST(TextTweens, ClearingFinishesRunningReveals)
{
    auto layer = makeTextLayer();
    layer->printAll("あい");
    layer->startTextTweens({ fadeIn(1000, 0) }, true);
    // first copies the character pointer before clear(), so its alpha can still be read after the
    // lines are gone.
    const auto first = layer->getLines()[0]->blocks[0]->chars[0];
    // This is clear() rather than clearText(): the running reveal is finished first, and nothing
    // is kept to animate out.
    layer->clear();
    EXPECT_TRUE(layer->isTextTweenDone());
    EXPECT_FLOAT_EQ(first->getAlpha(), 1.0f);
    EXPECT_TRUE(layer->getClearingLines().empty());
}

TEST(TextTweens, ClearOfAnEmptyPageDoesNothing)
{
    auto layer = makeTextLayer();
    layer->printAll("あ");
    Info out = fadeIn(100, 0);
    out.outgoing = true;
    layer->clearText({ out });
    // The second call finds an empty page and leaves the clearing list holding the one line from
    // the first call.
    layer->clearText({ out });
    EXPECT_EQ(layer->getClearingLines().size(), 1u) << "the animating page is kept";
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// A message layer is copied when it moves in or out of the tree; a copy taken during the
// reveal must not keep its characters half faded for good.
TEST(TextTweens, CopyTakenDuringARevealShowsTheWholeText)
{
    auto layer = test::makeTextLayer();
    layer->printAll("あいう");
    layer->startTextTweens({ fadeIn(1000, 100) }, true);
    // clone returns the base pointer type. The dynamic cast gives null unless the copy is a
    // CTextLayer, and the ASSERT then stops the test.
    auto copy = std::dynamic_pointer_cast<CTextLayer>(layer->clone(true));
    ASSERT_NE(copy, nullptr);
    // The reveal started with delay 100 and no update has run, yet the copy shows every character
    // at alpha 1 and has its mark at the character count.
    EXPECT_EQ(alphas(*copy), (std::vector<float> { 1.0f, 1.0f, 1.0f }));
    EXPECT_TRUE(copy->isTextTweenDone());
    EXPECT_EQ(copy->getRevealedFrom(), 3);
}

} // namespace
} // namespace velmora
