// Message text in the software compositor's picture: where glyphs land and when they show.
#include "render/soft/gdi_renderer.h"
#include "stage/stage.h"
#include "stage/text_layer_fixture.h"
#include "stage/tween_table.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::uint32_t BACKGROUND = 0xFF000000;

struct Picture {
    std::shared_ptr<CGdiRenderer> renderer;
    std::shared_ptr<CTextLayer> layer;
};

Picture pictureWithText(const std::string& text)
{
    Picture p;
    p.renderer = std::make_shared<CGdiRenderer>(160, 80);
    p.renderer->initialize(nullptr);
    CFontProperty font = test::testFont(120.0f, 70.0f);
    font.left = 20.0f;
    font.top = 10.0f;
    p.layer = test::makeTextLayer(font, p.renderer);
    p.layer->printAll(text);
    return p;
}

// The bounding box of the pixels that differ from the background; empty when none.
TRectI inkBox(CGdiRenderer& renderer, const std::function<void()>& draw)
{
    ISurface& target = *renderer.getBackBuffer();
    target.lock();
    target.fill(BACKGROUND);
    draw();
    int left = target.getWidth(), top = target.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < target.getHeight(); ++y)
        for (int x = 0; x < target.getWidth(); ++x) {
            if (std::uint32_t(target.getPixel(x, y)) == BACKGROUND)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return TRectI();
    return TRectI(left, top, right - left + 1, bottom - top + 1);
}

TRectI inkBox(Picture& p)
{
    return inkBox(*p.renderer, [&p] {
        p.layer->render(CMatrix2D(), 1.0f);
        p.layer->clearChangeFlags();
    });
}

TEST(TextRender, GlyphsLandInTheirLinesInsideTheArea)
{
    Picture p = pictureWithText("ああ\nあ");
    const TRectI box = inkBox(p);
    ASSERT_GT(box.getWidth(), 0);
    // Two characters of 24 from x 20; the ruby row (8) above the text of line 1 at y 10.
    EXPECT_GE(box.getLeft(), 20);
    EXPECT_GT(box.getRight(), 20 + 24) << "the second character is drawn";
    EXPECT_GE(box.getTop(), 10 + 8);
    EXPECT_GT(box.getBottom(), 10 + 32) << "line 2 is drawn below line 1";
    EXPECT_LE(box.getBottom(), 10 + 64 - 1);
    EXPECT_LE(box.getRight(), 20 + 48 - 1);
}

TEST(TextRender, UnrevealedTextIsInvisibleUntilTheRevealEnds)
{
    Picture p = pictureWithText("あい");
    CTextLayer::CTweenInfo fade;
    fade.kind = CTextLayer::CTweenInfo::KIND_ALPHA;
    fade.diff = -1.0f;
    fade.time = 100;
    p.layer->startTextTweens({ fade }, true);
    EXPECT_EQ(inkBox(p), TRectI());
    p.layer->finishTextTweens();
    EXPECT_GT(inkBox(p).getWidth(), 24);
}

TEST(TextRender, HiddenFontDrawsNothing)
{
    Picture p = pictureWithText("あ");
    CFontProperty font = p.layer->getFont();
    font.visible = false;
    p.layer->setFont(font);
    EXPECT_EQ(inkBox(p), TRectI());
}

TEST(TextRender, ClearingPageStaysVisibleWhileItAnimates)
{
    Picture p = pictureWithText("あい");
    CTextLayer::CTweenInfo out;
    out.kind = CTextLayer::CTweenInfo::KIND_LEFT;
    out.diff = 50.0f;
    out.time = 100;
    out.outgoing = true;
    const TRectI before = inkBox(p);
    p.layer->clearText({ out });
    EXPECT_EQ(inkBox(p), before);
    const std::uint32_t t = 900000000;
    updateTweens(t);
    updateTweens(t + 100);
    EXPECT_TRUE(p.layer->isClearTweenDone());
    const TRectI after = inkBox(p);
    EXPECT_EQ(after.getLeft(), before.getLeft() + 50);
    EXPECT_EQ(after.getWidth(), before.getWidth());
    // The next page's first clear lets it go.
    p.layer->printAll("う");
    p.layer->clear();
    EXPECT_EQ(inkBox(p), TRectI());
}

TEST(TextRender, CopyShowsTheSameText)
{
    Picture p = pictureWithText("あい\nう");
    const TRectI original = inkBox(p);
    Picture copy { p.renderer, std::dynamic_pointer_cast<CTextLayer>(p.layer->clone(true)) };
    ASSERT_NE(copy.layer, nullptr);
    EXPECT_EQ(inkBox(copy), original);
    EXPECT_EQ(copy.layer->getCharCount(), 3);
}

// A message layer drawn by the stage: placed in the tree as a wrapped object, or kept
// beside it as a named object, the text lands in the same pixels.
TEST(TextRender, StageDrawsTheMessageLayerInOrOutOfTheTree)
{
    Picture p = pictureWithText("あい");
    const TRectI alone = inkBox(p);
    for (int layered : { 1, 0 }) {
        CStage stage(p.renderer);
        stage.setMessageLayerFactory([&p] { return p.layer; });
        ASSERT_EQ(stage.selectMessageLayer("message", layered), p.layer);
        stage.flip(); // a layer placed in the tree shows from the next page on
        const TRectI drawn = inkBox(*p.renderer, [&stage] { stage.render(); });
        EXPECT_EQ(drawn, alone) << layered;
    }
}

} // namespace
} // namespace velmora
