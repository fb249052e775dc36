// The layer tree: paths, pages and flip, draw order, matrices, alpha and modes per layer.
#include "stage/recording_renderer.h"
#include "stage/stage.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::CRecordingRenderer;

// A stage that draws through a renderer which records each draw with its label, matrix, alpha,
// mode and target.
class LayerTree : public ::testing::Test {
protected:
    std::shared_ptr<CRecordingRenderer> renderer = std::make_shared<CRecordingRenderer>();
    CStage stage { renderer };

    // An image layer whose picture carries the label, so the draw records name it.
    LayerSetPtr image(const std::string& label, int w = 4, int h = 4)
    {
        return std::make_shared<CVelmoraLayer>(renderer, renderer->makeImage(label, w, h));
    }
    // Clears earlier records before rendering, so the result lists only this frame's draws, from
    // bottom to top.
    std::vector<std::string> drawn()
    {
        renderer->records.clear();
        stage.render();
        return renderer->labels();
    }
};

TEST_F(LayerTree, DottedPathCreatesEmptyContainersWithDefaultProperties)
{
    // addLayer returns false when it adds the layer; the missing "a" and "a.b" are made as
    // containers.
    ASSERT_FALSE(stage.addLayer("a.b.c", image("c")));
    for (const char* id : { "a", "a.b" }) {
        LayerSetPtr container = stage.findTreeLayer(id);
        ASSERT_TRUE(container) << id;
        EXPECT_EQ(container->getKind(), CLayerSet::KIND_CONTAINER) << id;
        EXPECT_EQ(container->getLeft(), 0.0f) << id;
        EXPECT_EQ(container->getAlpha(), 1.0f) << id;
    }
    EXPECT_EQ(stage.findTreeLayer("a.b")->getEditedChildren().size(), 1u);
    EXPECT_TRUE(stage.findTreeLayer("a.b.c"));
}

TEST_F(LayerTree, PathThroughAnImageFindsAndInsertsNothing)
{
    // Adding a layer under an image is dropped: findTreeLayer finds no "img.x", and only img
    // draws.
    stage.addLayer("img", image("img"));
    stage.addLayer("img.x", image("x"));
    EXPECT_FALSE(stage.findTreeLayer("img.x"));
    EXPECT_EQ(stage.findTreeLayer("img")->getKind(), CLayerSet::KIND_IMAGE);
    stage.flip();
    EXPECT_EQ(drawn(), std::vector<std::string> { "img" });
}

TEST_F(LayerTree, AddressingOfRootNamedObjectsAndBadIds)
{
    auto holder = std::make_shared<CDisplayObject>();
    stage.setNamedObject("msg", holder);
    // "!" addresses the root and "~name" a named object, which findTreeLayer does not reach;
    // addLayer refuses all three ids by returning true.
    EXPECT_EQ(stage.findLayer("!"), stage.getRoot());
    EXPECT_EQ(stage.findLayer("~msg"), holder);
    EXPECT_FALSE(stage.findLayer("~nothing"));
    EXPECT_FALSE(stage.findLayer(""));
    EXPECT_FALSE(stage.findTreeLayer("~msg"));
    for (const char* id : { "!", "~x", "" })
        EXPECT_TRUE(stage.addLayer(id, image("l"))) << id;
}

TEST_F(LayerTree, EditsShowOnlyAfterFlip)
{
    // addLayer edits the back page, which findTreeLayer sees at once, while render keeps showing
    // the front page until flip.
    stage.addLayer("bg", image("bg"));
    EXPECT_TRUE(stage.findTreeLayer("bg")) << "found at once";
    EXPECT_TRUE(drawn().empty()) << "shown only after the flip";
    stage.flip();
    EXPECT_EQ(drawn(), std::vector<std::string> { "bg" });

    stage.addLayer("fg", image("fg"));
    CVelmoraLayer::LayerMap removed;
    stage.removeLayer("bg", removed);
    EXPECT_EQ(drawn(), std::vector<std::string> { "bg" }) << "the shown page stays until flip";
    stage.flip();
    EXPECT_EQ(drawn(), std::vector<std::string> { "fg" });
}

TEST_F(LayerTree, LayerCreatedAndDeletedBeforeFlipIsNeverShown)
{
    stage.addLayer("keep", image("keep"));
    stage.addLayer("temp.child", image("temp"));
    CVelmoraLayer::LayerMap removed;
    // removeLayer collects the layer and its child into the map, keyed by id.
    stage.removeLayer("temp", removed);
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_TRUE(removed.count("temp") && removed.count("temp.child"));
    EXPECT_TRUE(drawn().empty());
    stage.flip();
    EXPECT_EQ(drawn(), std::vector<std::string> { "keep" });
}

TEST_F(LayerTree, SiblingsDrawInByteOrderSoNineIsOnTopOfTen)
{
    // Ids compare byte by byte: "10" sorts before "9" because '1' < '9', and the layer drawn first
    // lies at the bottom; "a" and its children come before "b".
    for (const char* id : { "9", "10", "b", "a.z", "a.y" })
        stage.addLayer(id, image(id));
    stage.flip();
    EXPECT_EQ(drawn(), (std::vector<std::string> { "10", "9", "a.y", "a.z", "b" }));
}

TEST_F(LayerTree, PropertyEditGoesToBackPageButDirectSetterMovesBothPages)
{
    stage.addLayer("l", image("l"));
    stage.flip();
    auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage.findTreeLayer("l"));
    // applyProperties writes only the edit object, while setTop writes both the shown layer and
    // the edit object. A render before flip uses the shown layer, at x 0 and y 7; after flip x is
    // 20 and the back page is gone.
    layer->applyProperties(CScriptBlock("lyprop", { { "left", "20" } }, 1));
    layer->setTop(7); // what a tween's setter does
    ASSERT_TRUE(layer->hasBackPage());
    EXPECT_EQ(layer->getLeft(), 0.0f);
    EXPECT_EQ(layer->getEditObject()->getLeft(), 20.0f);
    EXPECT_EQ(layer->getTop(), 7.0f);
    EXPECT_EQ(layer->getEditObject()->getTop(), 7.0f);
    renderer->records.clear();
    stage.render();
    EXPECT_EQ(renderer->records.at(0).world.getTx(), 0.0f);
    EXPECT_EQ(renderer->records.at(0).world.getTy(), 7.0f);
    stage.flip();
    renderer->records.clear();
    stage.render();
    EXPECT_EQ(renderer->records.at(0).world.getTx(), 20.0f);
    EXPECT_FALSE(layer->hasBackPage());
}

TEST_F(LayerTree, WorldMatrixAlphaAndModeComposeDownTheTree)
{
    stage.addLayer("box.img", image("img"));
    LayerSetPtr box = stage.findTreeLayer("box");
    LayerSetPtr img = stage.findTreeLayer("box.img");
    box->setLeft(10);
    box->setTop(5);
    box->setAlpha(0.5f);
    img->setLeft(3);
    img->setAlpha(0.5f);
    img->setLayerMode(IDisplayObject::LAYER_MODE_ADD);
    // Translations add down the tree: 100 from the stage matrix + 10 + 3 = 113, with y 5. Alphas
    // multiply, 0.5 * 0.5 = 0.25, and the mode of img reaches the draw.
    stage.setStageMatrix(CMatrix2D(1, 0, 100, 0, 1, 0));
    stage.flip();
    renderer->records.clear();
    stage.render();
    ASSERT_EQ(renderer->records.size(), 1u);
    const test::DrawRecord& r = renderer->records[0];
    EXPECT_EQ(r.world, CMatrix2D(1, 0, 113, 0, 1, 5));
    EXPECT_FLOAT_EQ(r.alpha, 0.25f);
    EXPECT_EQ(r.layerMode, IDisplayObject::LAYER_MODE_ADD);
}

TEST_F(LayerTree, IntermediateRenderDrawsChildrenIntoASurfaceThenCompositesOnce)
{
    stage.addLayer("box.a", image("a"));
    stage.addLayer("box.b", image("b"));
    LayerSetPtr box = stage.findTreeLayer("box");
    // The children draw into the box's surface at full alpha; the surface is then drawn once,
    // labelled "(renderer)", with the box's alpha of 0.5.
    box->setIntermediateRender(true);
    box->setAlpha(0.5f);
    stage.flip();
    renderer->records.clear();
    stage.render();
    ASSERT_EQ(renderer->labels(), (std::vector<std::string> { "a", "b", "(renderer)" }));
    EXPECT_TRUE(renderer->records[0].intoSurface);
    EXPECT_FLOAT_EQ(renderer->records[0].alpha, 1.0f) << "children draw opaque into the surface";
    EXPECT_FALSE(renderer->records[2].intoSurface);
    EXPECT_FLOAT_EQ(renderer->records[2].alpha, 0.5f) << "the group fades as one picture";
    EXPECT_EQ(renderer->getRenderTarget(), nullptr) << "the target is restored";
}

TEST_F(LayerTree, EmptyIntermediateSurfaceIsClearedNotLeftStale)
{
    // A container with no children still gets its surface cleared once per render.
    LayerSetPtr box = std::make_shared<CVelmoraLayer>(renderer);
    stage.addLayer("box", box);
    box->setIntermediateRender(true);
    stage.flip();
    renderer->clears = 0;
    stage.render();
    EXPECT_EQ(renderer->clears, 1);
}

TEST_F(LayerTree, TransitionDrawsTheBackPageIntoTheTransitionLayer)
{
    stage.addLayer("old", image("old"));
    stage.flip();
    stage.addLayer("new", image("new"));
    // The shown page draws "old" to the screen, and the transition layer's surface receives the
    // back page, "new" then "old". After flip the transition ends and the back page shows, with
    // "new" below "old" by byte order.
    auto layer = stage.beginTransition(CStage::TRANSITION_CROSSFADE, nullptr, -1, 0);
    ASSERT_TRUE(layer);
    renderer->records.clear();
    stage.render();
    ASSERT_EQ(renderer->labels(), (std::vector<std::string> { "old", "new", "old" }));
    EXPECT_FALSE(renderer->records[0].intoSurface);
    EXPECT_TRUE(renderer->records[1].intoSurface && renderer->records[2].intoSurface);
    stage.flip();
    EXPECT_EQ(stage.getTransitionState(), CStage::TRANSITION_NONE);
    EXPECT_EQ(drawn(), (std::vector<std::string> { "new", "old" }));
}

} // namespace
} // namespace velmora
