// Partial composing: the software renderer composes only what changed since the last frame,
// and its picture equals a full compose of the same scene bit for bit.
#include "render/render_window.h"
#include "render/soft/gdi_renderer.h"
#include "stage/layer_set.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Size of the back buffer; the counting window reports it as its client size.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

// Every byte of every pixel is random, the alpha byte included, so pictures with alpha get every
// level of transparency; create returns false on success.
SurfacePtr randomPicture(std::mt19937& random, int width, int height, bool alpha)
{
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(
        surface->create(width, height, alpha ? ISurface::PIXEL_A8R8G8B8 : ISurface::PIXEL_X8R8G8B8, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t value = random();
            std::memcpy(surface->getLine(y) + x * 4, &value, 4);
        }
    return surface;
}

// Stands in for a window: it reports a fixed, restored client area and counts what present is
// asked to show.
class CCountingWindow : public IRenderWindow {
public:
    int getClientWidth() const override { return kWidth; }
    int getClientHeight() const override { return kHeight; }
    bool isMinimized() const override { return false; }
    void restore() override { }
    void present(ISurface&, int left, int top, int right, int bottom) override
    {
        // right and bottom are inclusive here, so a rectangle from 0 to 95 counts 96 pixels.
        shownPixels += std::int64_t(right - left + 1) * (bottom - top + 1);
        ++presents;
    }

    std::int64_t shownPixels = 0;
    int presents = 0;
};

// One scene on its own renderer; two of them are built and changed by the same random
// sequence, one composed partially and one whole.
struct Scene {
    // The renderer keeps the address of `window`, so a Scene must stay where it was built;
    // `window` is declared before `renderer`, so it is built first.
    explicit Scene(bool partial)
    {
        renderer = std::make_shared<CGdiRenderer>();
        EXPECT_FALSE(renderer->initialize(&window));
        renderer->setPartialComposing(partial);
        root = std::make_shared<CLayerSet>(renderer);
    }

    // Every frame follows the same order: reset the render target and target mode, clear, render
    // the tree at identity and full alpha, clear the change flags so the next frame sees only
    // later changes, then end the frame.
    void frame()
    {
        renderer->setRenderTarget(nullptr);
        renderer->setTargetMode(0);
        renderer->clear();
        root->render(CMatrix2D(), 1.0f);
        root->clearChangeFlags();
        renderer->endFrame();
    }

    CCountingWindow window;
    std::shared_ptr<CGdiRenderer> renderer;
    LayerSetPtr root;
    // The names of the root's layers in the order they were added, kept in step with the root so
    // that a change can pick a layer by index.
    std::vector<std::string> names;
};

// Applies change number `step` of the sequence seeded with `seed` to the scene.
void change(Scene& scene, std::uint32_t seed)
{
    // Every choice comes from `seed` alone, so two scenes with equal name lists get the same
    // change.
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % std::uint32_t(n)); };
    const std::vector<std::string>& names = scene.names;
    // Kind 0 adds a layer, 1 removes one, 2 and 3 move one, 4 sets alpha, 5 toggles visibility, 6
    // scales, 7 rotates, 8 sets the layer mode, 9 sets a new picture, 10 redraws in place and 11
    // does nothing; an empty scene can only add, and a removal with fewer than three layers
    // becomes an add.
    const int kind = names.empty() ? 0 : pick(12);
    if (kind == 0 || (kind == 1 && names.size() < 3)) {
        // A new image layer, now and then inside a container of its own.
        const std::string name = "l" + std::to_string(seed);
        auto layer = std::make_shared<CLayerSet>(scene.renderer, scene.renderer->createLayer());
        // Pictures are 4 to 33 by 4 to 27 pixels, two in three with alpha; positions run from -10
        // to the size plus 9, so layers hang over every edge.
        layer->setSurface(randomPicture(random, 4 + pick(30), 4 + pick(24), pick(3) != 0));
        layer->setLeft(float(pick(kWidth + 20) - 10));
        layer->setTop(float(pick(kHeight + 20) - 10));
        // One new layer in six goes into a group of its own, which uses an intermediate render
        // half the time and is shifted by -4 to 4.
        if (pick(6) == 0) {
            auto group = std::make_shared<CLayerSet>(scene.renderer);
            group->setIntermediateRender(pick(2) == 0);
            group->setLeft(float(pick(9) - 4));
            group->setLayer("inner", layer);
            group->commit();
            scene.root->setLayer(name, group);
        } else {
            scene.root->setLayer(name, layer);
        }
        scene.root->commit();
        scene.names.push_back(name);
        return;
    }
    const int index = pick(int(names.size()));
    LayerSetPtr layer = scene.root->findLayer(names[index]);
    // findLayer must succeed because `names` mirrors the root.
    ASSERT_TRUE(layer);
    switch (kind) {
    case 1:
        scene.root->setLayer(names[index], nullptr);
        scene.root->commit();
        scene.names.erase(scene.names.begin() + index);
        break;
    case 2:
    case 3:
        layer->setLeft(float(pick(kWidth + 20) - 10));
        layer->setTop(float(pick(kHeight + 20) - 10));
        break;
    case 4:
        layer->setAlpha(float(pick(256)) / 255.0f);
        break;
    case 5:
        layer->setVisible(!layer->getVisible());
        break;
    case 6:
        layer->setXScale(0.5f + float(pick(4)) * 0.25f);
        layer->setYScale(0.5f + float(pick(4)) * 0.25f);
        break;
    case 7:
        layer->setRotate(float(pick(360)));
        break;
    case 8: {
        const std::int32_t modes[] = { 0, 1, 2, 4 };
        layer->setLayerMode(modes[pick(4)]);
        break;
    }
    case 9:
        // Containers have no picture of their own, so the picture changes skip them.
        if (layer->getKind() != CLayerSet::KIND_CONTAINER)
            layer->setSurface(randomPicture(random, 4 + pick(30), 4 + pick(24), pick(2) == 0));
        break;
    case 10:
        // Drawn into in place: the same picture with new pixels.
        if (layer->getKind() != CLayerSet::KIND_CONTAINER) {
            SurfacePtr surface = layer->getSurface();
            if (surface) {
                surface->lock();
                // The surface is locked before it is written, filled with an opaque random colour
                // and then handed back to setSurface.
                surface->fill(0xFF000000u | random());
                layer->setSurface(surface);
            }
        }
        break;
    default:
        // Nothing changes: the frame is composed from what is kept.
        break;
    }
}

// Six runs of 80 steps each; after every frame the two back buffers must match row by row, and at
// least 100 of the 480 frames must have composed less than the whole window.
TEST(PartialComposeTest, RandomScenesEqualAFullComposeBitForBit)
{
    int partialFrames = 0;
    for (std::uint32_t run = 1; run <= 6; ++run) {
        Scene partial(true);
        Scene whole(false);
        std::mt19937 seeds(run);
        for (int step = 0; step < 80; ++step) {
            const std::uint32_t seed = seeds();
            change(partial, seed);
            change(whole, seed);
            partial.frame();
            whole.frame();
            const TRectI& area = partial.renderer->getComposedArea();
            // A composed area smaller than 96 by 64 counts as a partial frame.
            if (area.getArea() < std::int64_t(kWidth) * kHeight)
                ++partialFrames;
            ISurface& got = *partial.renderer->getBackBuffer();
            ISurface& want = *whole.renderer->getBackBuffer();
            // Both back buffers are locked before their lines are read.
            got.lock();
            want.lock();
            for (int y = 0; y < kHeight; ++y)
                ASSERT_EQ(std::memcmp(got.getLine(y), want.getLine(y), kWidth * 4), 0)
                    << "run " << run << ", step " << step << ", row " << y;
        }
        // Only the composed part travels to the window.
        EXPECT_LT(partial.window.shownPixels, whole.window.shownPixels) << "run " << run;
    }
    EXPECT_GT(partialFrames, 100) << "hardly any frame was composed in part";
}

// One opaque 10 by 8 picture at (5, 6), with nothing else in the scene.
TEST(PartialComposeTest, OnlyTheOldAndNewPlacesOfAMovedLayerAreComposed)
{
    Scene scene(true);
    std::mt19937 random(7);
    auto layer = std::make_shared<CLayerSet>(scene.renderer, scene.renderer->createLayer());
    layer->setSurface(randomPicture(random, 10, 8, false));
    layer->setLeft(5);
    layer->setTop(6);
    scene.root->setLayer("a", layer);
    scene.root->commit();
    scene.frame();
    // TRectI takes left, top, width and height.
    EXPECT_EQ(scene.renderer->getComposedArea(), TRectI(0, 0, kWidth, kHeight)) << "the first frame is whole";
    scene.frame();
    EXPECT_EQ(scene.renderer->getComposedArea().getArea(), 0) << "nothing changed";
    // The unchanged second frame presents nothing, so only the first frame is counted.
    EXPECT_EQ(scene.window.presents, 1);
    layer->setLeft(20);
    scene.frame();
    // From x 5 to 29 (the old place at 5..14, the new at 20..29), rows 6..13.
    EXPECT_EQ(scene.renderer->getComposedArea(), TRectI(5, 6, 25, 8));
    // invalidate makes the next frame whole again, even though nothing moved.
    scene.renderer->invalidate();
    scene.frame();
    EXPECT_EQ(scene.renderer->getComposedArea(), TRectI(0, 0, kWidth, kHeight)) << "after invalidate";
}

} // namespace
} // namespace velmora
