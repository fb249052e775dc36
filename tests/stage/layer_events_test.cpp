// Hit testing and layer events: threshold, pixel edges, order, rollover, drag, transitions.
#include "stage/recording_renderer.h"
#include "stage/stage.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <tuple>

namespace velmora {
namespace {

using test::CRecordingLayer;
using test::CRecordingRenderer;

// The recording renderer is shared by the stage and every layer. events holds the handler log in
// the order the handlers fired.
class LayerEvents : public ::testing::Test {
protected:
    std::shared_ptr<CRecordingRenderer> renderer = std::make_shared<CRecordingRenderer>();
    CStage stage { renderer };
    std::vector<std::string> events;

    // A 10 x 10 layer at (left, top) whose handlers log "<id>:<event>".
    LayerSetPtr add(const std::string& id, float left, float top, std::uint32_t argb = 0xFF000000u)
    {
        // Each layer draws a solid 10 x 10 image named by its id.
        auto layer = std::make_shared<CVelmoraLayer>(renderer, renderer->makeImage(id, 10, 10, argb));
        layer->setLeft(left);
        layer->setTop(top);
        // names is indexed by event type, so its order must follow ILayer's numbering and
        // EVENT_TYPE_COUNT must not exceed its six entries.
        static const char* names[] = { "click", "rollover", "rollout", "dragin", "drag", "dragout" };
        for (int type = 0; type < ILayer::EVENT_TYPE_COUNT; ++type)
            layer->setEventHandler(type, [this, id, type] { events.push_back(id + ":" + names[type]); });
        stage.addLayer(id, layer);
        return layer;
    }
    // Builds one pointer state and runs one stage pass. decided marks a click, down means the
    // button is held, and downEdge means it was pressed in this frame.
    void frame(float x, float y, bool decided = false, bool down = false, bool downEdge = false)
    {
        LayerPointer pointer;
        pointer.mouse = TPointF(x, y);
        pointer.decided = decided;
        pointer.down = down;
        pointer.downEdge = downEdge;
        stage.process(pointer);
    }
    // A click is a decided frame with the button up.
    void click(float x, float y) { frame(x, y, true, false, false); }
};

// "10" is added first and "9" second. Both take both events, with "9" ahead each time. The hover
// frame gives the rollovers, so the click frame logs only clicks.
TEST_F(LayerEvents, TopmostIsOfferedTheClickFirstSoNineBeatsTen)
{
    add("10", 0, 0);
    add("9", 0, 0);
    stage.flip();
    frame(5, 5);
    click(5, 5);
    EXPECT_EQ(events, (std::vector<std::string> { "9:rollover", "10:rollover", "9:click", "10:click" }));
}

// The layer spans pixels 10..19. A coordinate hits from 9.5 up to, but not including, 19.5. Moving
// to (-50, -50) first leaves the layer, so each click starts from outside.
TEST_F(LayerEvents, PixelEdgeOfTheHitTest)
{
    add("l", 10, 10);
    stage.flip();
    struct Case {
        float x, y;
        bool hits;
    } cases[] = { { 9.4f, 12, false }, { 9.5f, 12, true }, { 19.4f, 12, true }, { 19.5f, 12, false },
        { 12, 9.4f, false }, { 12, 9.5f, true } };
    for (const Case& c : cases) {
        frame(-50, -50);
        events.clear();
        click(c.x, c.y);
        const bool clicked = std::find(events.begin(), events.end(), "l:click") != events.end();
        EXPECT_EQ(clicked, c.hits) << c.x << "," << c.y;
    }
}

// The pixel's alpha is 0x7F = 127, so it counts as hit for thresholds 0..127 and not for 128 or
// 255. reset clears the stage so add can reuse the id "l".
TEST_F(LayerEvents, ClickableThresholdAgainstAnAlpha127Pixel)
{
    struct Case {
        std::int32_t threshold;
        bool hits;
    } cases[] = { { 0, true }, { 1, true }, { 127, true }, { 128, false }, { 255, false } };
    for (const Case& c : cases) {
        stage.reset();
        events.clear();
        add("l", 0, 0, 0x7F123456u)->setClickableThreshold(c.threshold);
        stage.flip();
        click(5, 5);
        EXPECT_EQ(!events.empty(), c.hits) << "threshold " << c.threshold;
    }
}

// The image's left half is transparent and its right half opaque. The clip starts at x 10, so a
// click at (2, 2) must test source pixel (12, 2), whose alpha passes threshold 1.
TEST_F(LayerEvents, ThresholdReadsThePixelUnderTheClipOffset)
{
    auto layer = std::make_shared<CVelmoraLayer>(renderer, [&] {
        auto image = renderer->makeImage("l", 20, 10, 0x00000000u);
        SurfacePtr surface = image->getSurface();
        for (int y = 0; y < 10; ++y)
            for (int x = 10; x < 20; ++x)
                reinterpret_cast<std::uint32_t*>(surface->getLine(y))[x] = 0xFF000000u;
        return image;
    }());
    layer->setClip(TRectF(10, 0, 10, 10));
    layer->setClickableThreshold(1);
    bool clicked = false;
    layer->setEventHandler(ILayer::EVENT_CLICK, [&] { clicked = true; });
    stage.addLayer("l", layer);
    stage.flip();
    click(2, 2);
    EXPECT_TRUE(clicked) << "the clip shows the opaque right half";
}

// Moving from 50 to 5 enters and 50 leaves. The moves to 6 and 7 stay inside and 60 stays outside,
// so neither adds an event.
TEST_F(LayerEvents, RolloverAndRolloutFireOnceEach)
{
    add("l", 0, 0);
    stage.flip();
    for (float x : { 50.0f, 5.0f, 6.0f, 7.0f, 50.0f, 60.0f })
        frame(x, 5);
    EXPECT_EQ(events, (std::vector<std::string> { "l:rollover", "l:rollout" }));
}

// While the transition runs the click is not delivered. After the flip the same click reaches the
// layer again.
TEST_F(LayerEvents, NoEventsDuringATransition)
{
    add("l", 0, 0);
    stage.flip();
    stage.beginTransition(CStage::TRANSITION_CROSSFADE, nullptr, -1, 0);
    click(5, 5);
    EXPECT_TRUE(events.empty());
    stage.flip();
    click(5, 5);
    EXPECT_FALSE(events.empty());
}

// The click frame would also produce a rollover, but that handler was set to null, so nothing is
// logged.
TEST_F(LayerEvents, DisabledOrRemovedHandlersStaySilent)
{
    LayerSetPtr layer = add("l", 0, 0);
    stage.flip();
    layer->setEventEnabled(ILayer::EVENT_CLICK, false);
    layer->setEventHandler(ILayer::EVENT_ROLLOVER, nullptr);
    click(5, 5);
    EXPECT_TRUE(events.empty());
}

// Pressing on the layer starts a drag instead of a click, and moving the pointer by (2, 1) moves
// the layer by the same. At (95, 95) the layer is clamped to left 30 and top 20. The pointer is
// then off it, giving a rollout while the drag goes on. The release gives dragout, and holding the
// button without a press edge drags nothing.
TEST_F(LayerEvents, DragInDragWithClampingAndDragOut)
{
    LayerSetPtr layer = add("l", 10, 10);
    layer->setDraggable(true);
    layer->setDragArea(TRectF(0, 0, 31, 21)); // left..right 0..30, top..bottom 0..20
    stage.flip();
    frame(15, 15); // hover
    frame(15, 15, true, true, true); // press: dragin, never click
    frame(17, 16, false, true, false); // drag by (2, 1)
    EXPECT_EQ(layer->getLeft(), 12.0f);
    EXPECT_EQ(layer->getTop(), 11.0f);
    frame(95, 95, false, true, false); // clamped to the area
    EXPECT_EQ(layer->getLeft(), 30.0f);
    EXPECT_EQ(layer->getTop(), 20.0f);
    frame(95, 95, false, false, false); // release
    frame(0, 0, false, true, false); // no longer dragging
    EXPECT_EQ(layer->getLeft(), 30.0f);
    EXPECT_EQ(events,
        (std::vector<std::string> {
            "l:rollover", "l:dragin", "l:drag", "l:rollout", "l:drag", "l:dragout" }));
}

// Negative extents still bound left to 0..30 and top to 0..20. The press at (15, 15) grabs the
// layer 5 from its corner, so the pointer at (25, 20) puts it at (20, 15).
TEST_F(LayerEvents, ReversedDragAreaStillKeepsTheLayerBetweenItsEdges)
{
    LayerSetPtr layer = add("l", 10, 10);
    layer->setDraggable(true);
    layer->setDragArea(TRectF(30, 20, -29, -19)); // right 0 left of left 30
    stage.flip();
    frame(15, 15, true, true, true);
    for (auto [x, y, left, top] : { std::tuple { 200.0f, 200.0f, 30.0f, 20.0f },
             std::tuple { -200.0f, -200.0f, 0.0f, 0.0f }, std::tuple { 25.0f, 20.0f, 20.0f, 15.0f } }) {
        frame(x, y, false, true, false);
        EXPECT_EQ(layer->getLeft(), left);
        EXPECT_EQ(layer->getTop(), top);
    }
}

// The hit test uses the layer's current place, not the place of the last render. In a click frame
// the click is logged before the rollover, and the click at (5, 5) then finds the layer gone and
// rolls out.
TEST_F(LayerEvents, MovedLayerIsHitAtItsNewPlaceWithoutARender)
{
    LayerSetPtr layer = add("l", 0, 0);
    stage.flip();
    layer->setLeft(100);
    click(105, 5);
    click(5, 5);
    EXPECT_EQ(events, (std::vector<std::string> { "l:click", "l:rollover", "l:rollout" }));
}

// The handler removes both layers and flips while the event pass is still running. Afterwards "a"
// is not in the tree and a render draws nothing.
TEST_F(LayerEvents, HandlerThatRemovesItsLayerAndFlipsIsSafe)
{
    LayerSetPtr layer = add("a", 0, 0);
    add("b", 0, 0);
    layer->setEventHandler(ILayer::EVENT_CLICK, [this] {
        CVelmoraLayer::LayerMap removed;
        stage.removeLayer("a", removed);
        stage.removeLayer("b", removed);
        stage.flip();
        events.push_back("a:removed");
    });
    stage.flip();
    click(5, 5);
    EXPECT_NE(std::find(events.begin(), events.end(), "a:removed"), events.end());
    EXPECT_FALSE(stage.findTreeLayer("a"));
    // Clearing the records first means only this render's draws are counted.
    renderer->records.clear();
    stage.render();
    EXPECT_TRUE(renderer->records.empty());
}

// The reset happens inside a's handler, while layer "0" may still be due in the same pass.
TEST_F(LayerEvents, HandlerThatResetsTheStageMidPassIsSafe)
{
    add("a", 0, 0)->setEventHandler(ILayer::EVENT_CLICK, [this] { stage.reset(); });
    add("0", 0, 0);
    stage.flip();
    click(5, 5);
    EXPECT_FALSE(stage.findTreeLayer("a"));
}

} // namespace
} // namespace velmora
