// A lost OpenGL context under headless EGL. The renderer really destroys the EGL context and
// makes a new one; it must never use or delete a name of the dead one (the new context hands
// out the same numbers), must send every image again from its CPU copy and re-create its
// render targets, so that the frame after the loss equals the frame before it.
#include "base/log.h"
#include "gpu_test_surfaces.h"
#include "render/gl/gl_context.h"
#include "render/gl/gpu_renderer.h"
#include "render/gl/gpu_surface.h"
#include "stage/layer_set.h"
#include "stage/stage.h"
#include "stage/velmora_layer.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;

// The EGL context, and a switch that makes new contexts fail (a driver that gives none back
// after a reset).
class CFlakyContext : public IGlContext {
public:
    explicit CFlakyContext(GlContextPtr inner)
        : inner(std::move(inner))
    {
    }
    bool makeCurrent() override { return inner->makeCurrent(); }
    bool hasWindow() const override { return false; }
    int getDrawableWidth() const override { return 0; }
    int getDrawableHeight() const override { return 0; }
    void swapBuffers() override { }
    bool recreate(std::string& why) override
    {
        ++recreated;
        if (refuse) {
            why = "refused by the test";
            return true;
        }
        return inner->recreate(why);
    }

    GlContextPtr inner;
    bool refuse = false;
    int recreated = 0;
};

std::uint32_t background(int x, int y)
{
    return 0xFF000000u | std::uint32_t(x * 8) << 16 | std::uint32_t(y * 10) << 8 | std::uint32_t((x + y) * 3);
}

std::uint32_t spot(int x, int y)
{
    return std::uint32_t((x * 40 + y * 25) & 0xFF) << 24 | 0xFF2000u | std::uint32_t(x * 30);
}

class GpuContextLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        GlContextPtr egl = createHeadlessGlContext(&why);
        if (!egl)
            GTEST_SKIP() << "no EGL device can be made on this machine: " << why;
        flaky = std::make_shared<CFlakyContext>(egl);
        gpu = std::make_shared<CGpuRenderer>(flaky, kWidth, kHeight);
        ASSERT_FALSE(gpu->initialize(nullptr));
        setLogSink([this](int level, std::string_view line) {
            if (level == LOG_ERROR)
                errors.emplace_back(line);
        });
        buildScene();
    }
    void TearDown() override { setLogSink({}); }

    // Every kind of GL object the renderer keeps: image textures, a colour-keyed copy, an
    // 8-bit rule mask, a container's render target with its copy for reading, and the back
    // buffer with an add-mode layer over it.
    void buildScene()
    {
        RendererPtr renderer = gpu;
        bg = gpu->createLayer();
        bg->setSurface(makeSurface(*gpu, kWidth, kHeight, ISurface::PIXEL_X8R8G8B8, background));
        keyed = gpu->createLayer();
        keyed->setSurface(makeSurface(*gpu, 6, 4, ISurface::PIXEL_X8R8G8B8,
            [](int x, int) { return x % 2 ? 0xFF00FF00u : 0xFF8040C0u; }));
        keyed->setLayerMode(3);
        keyed->setColorKey(0x00FF00);
        keyed->setLeft(20);
        keyed->setTop(2);
        wipe = gpu->createLayer();
        wipe->setSurface(
            makeSurface(*gpu, 10, 8, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFFFFFFFFu; }));
        wipe->setMask(makeSurface(
            *gpu, 10, 8, ISurface::PIXEL_A8, [](int x, int y) { return std::uint32_t(x * 25 + y * 3); }));
        wipe->setMaskTransition(32, 100);
        wipe->setTop(14);
        added = gpu->createLayer();
        added->setSurface(makeSurface(*gpu, 7, 5, ISurface::PIXEL_A8R8G8B8, spot));
        added->setLayerMode(1);
        added->setLeft(22);
        added->setTop(16);
        root = std::make_shared<CLayerSet>(renderer);
        auto box = std::make_shared<CLayerSet>(renderer);
        box->setIntermediateRender(true);
        auto inner = std::make_shared<CLayerSet>(renderer, gpu->createLayer());
        inner->setSurface(makeSurface(*gpu, 9, 7, ISurface::PIXEL_A8R8G8B8, spot));
        inner->setLeft(3);
        inner->setTop(4);
        box->setLayer("spot", inner);
        root->setLayer("box", box);
        root->commit();
    }

    std::vector<std::uint32_t> frame()
    {
        std::vector<std::uint32_t> picture;
        EXPECT_EQ(gpu->beginFrame(), 0);
        for (const std::shared_ptr<ILayer>& layer : { bg, keyed, wipe, added }) {
            layer->render(CMatrix2D(), 1.0f);
            layer->clearChangeFlags();
        }
        root->render(CMatrix2D(), 1.0f);
        root->clearChangeFlags();
        gpu->endFrame();
        CSurface capture;
        EXPECT_FALSE(gpu->captureScreen(capture));
        for (int y = 0; y < capture.getHeight(); ++y)
            for (int x = 0; x < capture.getWidth(); ++x)
                picture.push_back(std::uint32_t(capture.getPixel(x, y)));
        return picture;
    }

    std::shared_ptr<CFlakyContext> flaky;
    std::shared_ptr<CGpuRenderer> gpu;
    std::vector<std::string> errors;
    std::shared_ptr<ILayer> bg, keyed, wipe, added;
    LayerSetPtr root;
};

TEST_F(GpuContextLossTest, AFrameAfterALostContextEqualsTheFrameBefore)
{
    const std::vector<std::uint32_t> before = frame();
    const GpuFrameStats first = gpu->getLastFrameStats();
    ASSERT_GT(first.uploadedBytes, 0u);
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(gpu->getLastFrameStats().uploadedBytes, 0u);
    EXPECT_FALSE(gpu->pollContextLoss()) << "a healthy context reported lost";

    // A layer showing a render target must be drawn again after the loss.
    SurfacePtr target = gpu->createSurface();
    ASSERT_FALSE(target->create(4, 4, ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET));
    std::shared_ptr<ILayer> showsTarget = gpu->createLayer();
    showsTarget->setSurface(target);
    showsTarget->clearChangeFlags();

    gpu->loseContextForTest();
    EXPECT_TRUE(gpu->isContextLost());
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(flaky->recreated, 1);
    EXPECT_EQ(gpu->getContextRecoveries(), 1);
    EXPECT_FALSE(gpu->isContextLost());
    EXPECT_GE(gpu->getCompiledVariants(), 2);
    // Every image travels again, as on the very first frame, and nothing else changed.
    EXPECT_EQ(gpu->getLastFrameStats().uploadedBytes, first.uploadedBytes);
    EXPECT_EQ(gpu->getLastFrameStats().drawCalls, first.drawCalls);
    EXPECT_NE(showsTarget->getChangeFlags() & IDisplayObject::CHANGE_APPEARANCE, 0u);
    // The re-created target is usable and starts cleared.
    EXPECT_EQ(target->getPixel(1, 1), 0);

    // Surfaces made before the loss die now: their dead names must not be deleted in the new
    // context, where the same numbers name the pictures still in use.
    bg->setSurface(makeSurface(*gpu, kWidth, kHeight, ISurface::PIXEL_X8R8G8B8, background));
    added->setSurface(makeSurface(*gpu, 7, 5, ISurface::PIXEL_A8R8G8B8, spot));
    target.reset();
    showsTarget.reset();
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(frame(), before);
    for (const std::string& line : errors)
        EXPECT_EQ(line.find("GL error"), std::string::npos) << line;
}

TEST_F(GpuContextLossTest, FramesAreSkippedUntilANewContextCanBeMade)
{
    const std::vector<std::uint32_t> before = frame();
    flaky->refuse = true;
    gpu->loseContextForTest();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(gpu->beginFrame(), 0) << "a frame began without a context";
        // Drawing outside a begun frame does nothing, and shows nothing.
        bg->render(CMatrix2D(), 1.0f);
        gpu->endFrame();
    }
    CSurface capture;
    EXPECT_TRUE(gpu->captureScreen(capture));
    EXPECT_TRUE(gpu->isContextLost());
    EXPECT_EQ(flaky->recreated, 3); // tried again on every frame
    // One line says the context was lost and one that none came back, however many frames.
    int noNew = 0;
    for (const std::string& line : errors)
        noNew += line.find("no new OpenGL context") != std::string::npos;
    EXPECT_EQ(noNew, 1);

    flaky->refuse = false;
    EXPECT_EQ(frame(), before);
    EXPECT_EQ(gpu->getContextRecoveries(), 1);
}

TEST_F(GpuContextLossTest, ATransitionPageIsDrawnAgainIntoTheNewContext)
{
    // The page of a crossfade is drawn into its render target once and then only shown; the
    // loss clears that target, so the stage must draw the page again.
    RendererPtr renderer = gpu;
    CStage stage(renderer);
    auto node = [&](std::uint32_t (*pixels)(int, int)) {
        std::shared_ptr<ILayer> image = gpu->createLayer();
        image->setSurface(makeSurface(*gpu, kWidth, kHeight, ISurface::PIXEL_X8R8G8B8, pixels));
        return std::make_shared<CVelmoraLayer>(renderer, image);
    };
    stage.addLayer("a_old", node([](int, int) { return 0xFFC03020u; }));
    stage.flip();
    stage.addLayer("b_new", node(background));
    std::shared_ptr<ILayer> page = stage.beginTransition(CStage::TRANSITION_CROSSFADE, nullptr, -1, 0);
    ASSERT_TRUE(page);
    page->setAlpha(0.5f);
    auto draw = [&] {
        EXPECT_EQ(gpu->beginFrame(), 0);
        stage.render();
        gpu->endFrame();
        CSurface capture;
        EXPECT_FALSE(gpu->captureScreen(capture));
        std::vector<std::uint32_t> picture;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.push_back(std::uint32_t(capture.getPixel(x, y)));
        return picture;
    };
    const std::vector<std::uint32_t> before = draw();
    EXPECT_NE(before[0], 0xFFC03020u) << "the new page does not show through the crossfade";
    EXPECT_EQ(draw(), before);
    gpu->loseContextForTest();
    EXPECT_EQ(draw(), before);
}

} // namespace
} // namespace velmora
