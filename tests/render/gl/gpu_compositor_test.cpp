// The GPU compositor under headless EGL, drawn side by side with the software compositor:
// the same scene must give the same picture wherever both compute it exactly, and the
// documented differences (first-layer copy, colour effects, mask kinds) must show.
#include "gpu_test_surfaces.h"
#include "render/gl/gl_context.h"
#include "render/gl/gpu_layer.h"
#include "render/gl/gpu_renderer.h"
#include "render/gl/gpu_surface.h"
#include "render/soft/gdi_renderer.h"
#include "stage/layer_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 12;
constexpr int kBackBuffer = -1;

std::uint32_t opaquePattern(int x, int y)
{
    return 0xFF000000u | std::uint32_t(x * 16) << 16 | std::uint32_t(y * 20) << 8
        | std::uint32_t((x * 7 + y * 11) & 0xFF);
}

std::uint32_t alphaPattern(int x, int y)
{
    const std::uint32_t alpha = std::uint32_t((x * 37 + y * 23) & 0xFF);
    return alpha << 24 | std::uint32_t(255 - x * 9) << 16 | std::uint32_t(y * 21) << 8
        | std::uint32_t(x * y * 3);
}

// One image layer of a scene, made anew on each renderer.
struct LayerRecipe {
    int width = 8;
    int height = 6;
    int bits = ISurface::PIXEL_A8R8G8B8;
    PixelFn pixels = alphaPattern;
    float left = 0;
    float top = 0;
    float alpha = 1.0f;
    int mode = 0;
    std::function<void(ILayer&, IGraphicsRenderer&)> extra;
};

LayerRecipe makeSpec(
    int width, int height, int bits, PixelFn pixels, float left = 0, float top = 0, float alpha = 1.0f)
{
    LayerRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.bits = bits;
    recipe.pixels = std::move(pixels);
    recipe.left = left;
    recipe.top = top;
    recipe.alpha = alpha;
    return recipe;
}

struct Scene {
    int targetBits = kBackBuffer; // or a render target of these pixel bits
    std::uint32_t fill = 0xFFFFFFFF;
    int targetMode = 0;
    std::vector<LayerRecipe> layers;
};

struct Picture {
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y * kWidth + x)]; }
};

int channel(std::uint32_t pixel, int shift)
{
    return int((pixel >> shift) & 0xFF);
}

class GpuCompositorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        context = createHeadlessGlContext(&why);
        if (!context)
            GTEST_SKIP() << "no EGL device can be made on this machine: " << why;
        gpu = std::make_shared<CGpuRenderer>(context, kWidth, kHeight);
        ASSERT_FALSE(gpu->initialize(nullptr));
        soft = std::make_shared<CGdiRenderer>(kWidth, kHeight);
        ASSERT_FALSE(soft->initialize(nullptr));
    }

    ISurface& backBufferOf(IGraphicsRenderer& renderer)
    {
        if (&renderer == gpu.get())
            return *gpu->getBackBuffer();
        return *soft->getBackBuffer();
    }

    static std::shared_ptr<ILayer> makeLayer(IGraphicsRenderer& renderer, const LayerRecipe& recipe)
    {
        std::shared_ptr<ILayer> layer = renderer.createLayer();
        layer->setSurface(makeSurface(renderer, recipe.width, recipe.height, recipe.bits, recipe.pixels));
        layer->setLeft(recipe.left);
        layer->setTop(recipe.top);
        layer->setAlpha(recipe.alpha);
        layer->setLayerMode(recipe.mode);
        if (recipe.extra)
            recipe.extra(*layer, renderer);
        return layer;
    }

    Picture compose(IGraphicsRenderer& renderer, const Scene& scene)
    {
        EXPECT_EQ(renderer.beginFrame(), 0);
        SurfacePtr target;
        if (scene.targetBits != kBackBuffer) {
            target = renderer.createSurface();
            EXPECT_FALSE(target->create(kWidth, kHeight, scene.targetBits, ISurface::FLAG_RENDER_TARGET));
            renderer.setRenderTarget(target);
        }
        ISurface& picture = target ? *target : backBufferOf(renderer);
        picture.lock();
        picture.fill(scene.fill);
        renderer.setTargetMode(scene.targetMode);
        for (const LayerRecipe& recipe : scene.layers) {
            std::shared_ptr<ILayer> layer = makeLayer(renderer, recipe);
            layer->render(CMatrix2D(), 1.0f);
            layer->clearChangeFlags();
        }
        Picture result;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                result.pixels.push_back(std::uint32_t(picture.getPixel(x, y)));
        renderer.setRenderTarget(nullptr);
        renderer.endFrame();
        return result;
    }

    // The largest difference of any channel; on targets with alpha the colours are compared
    // as they show (multiplied by their alpha), since a straight colour under alpha 0 is free.
    static int largestDifference(const Picture& a, const Picture& b, bool withAlpha)
    {
        int worst = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) {
            const std::uint32_t p = a.pixels[i], q = b.pixels[i];
            const int pa = withAlpha ? channel(p, 24) : 255;
            const int qa = withAlpha ? channel(q, 24) : 255;
            for (int shift = 0; shift < 24; shift += 8)
                worst
                    = std::max(worst, std::abs(channel(p, shift) * pa / 255 - channel(q, shift) * qa / 255));
            if (withAlpha)
                worst = std::max(worst, std::abs(pa - qa));
        }
        return worst;
    }

    GlContextPtr context;
    std::shared_ptr<CGpuRenderer> gpu;
    std::shared_ptr<CGdiRenderer> soft;
};

// ---- the renderer itself

TEST_F(GpuCompositorTest, StartsWithTheCommonVariantsAndNamesItsDevice)
{
    EXPECT_FALSE(gpu->getDeviceName().empty());
    EXPECT_EQ(gpu->getCompiledVariants(), 2);
    EXPECT_EQ(gpu->getWidth(), kWidth);
    EXPECT_EQ(gpu->getHeight(), kHeight);
    // A new back buffer is black; its capture is opaque.
    CSurface capture;
    ASSERT_FALSE(gpu->captureScreen(capture));
    EXPECT_EQ(capture.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    EXPECT_EQ(capture.getPixel(3, 4), 0xFF000000);
}

TEST_F(GpuCompositorTest, ImagesKeepCpuRowsAndRenderTargetsLiveOnTheGpu)
{
    SurfacePtr image = makeSurface(*gpu, 5, 4, ISurface::PIXEL_A8R8G8B8, alphaPattern);
    EXPECT_EQ(image->getPixel(2, 3), alphaPattern(2, 3)); // what hit tests read
    SurfacePtr target = gpu->createSurface();
    ASSERT_FALSE(target->create(6, 5, ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(target->getLine(0), nullptr);
    EXPECT_EQ(target->getPixel(1, 1), 0); // made cleared
    target->fill(0x80102030);
    EXPECT_EQ(target->getPixel(5, 4), 0x80102030);
    EXPECT_EQ(target->getPixel(6, 0), -1);
    // Refused sizes leave an empty surface, as the memory surface does.
    EXPECT_TRUE(target->create(0, 5, ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET));
    EXPECT_EQ(target->getWidth(), 0);
    EXPECT_TRUE(image->create(ISurface::MAX_SIDE + 1, 1, ISurface::PIXEL_A8R8G8B8, 0));
}

// ---- blend modes against the software compositor

struct BlendCase {
    int mode;
    int targetBits;
    int sourceBits;
    float alpha;
    int tolerance; // per channel, colours as they show
};

std::string blendCaseName(const ::testing::TestParamInfo<BlendCase>& info)
{
    const BlendCase& c = info.param;
    return "mode" + std::to_string(c.mode) + (c.targetBits == kBackBuffer ? "_opaqueTarget" : "_alphaTarget")
        + (c.sourceBits == ISurface::PIXEL_A8R8G8B8 ? "_alphaSource" : "_opaqueSource") + "_alpha"
        + std::to_string(int(c.alpha * 255.0f + 0.5f));
}

class GpuBlendModeTest : public GpuCompositorTest, public ::testing::WithParamInterface<BlendCase> { };

TEST_P(GpuBlendModeTest, MatchesTheSoftwareCompositor)
{
    const BlendCase& c = GetParam();
    Scene scene;
    scene.targetBits = c.targetBits;
    if (c.targetBits == kBackBuffer) {
        scene.layers.push_back(makeSpec(kWidth, kHeight, ISurface::PIXEL_X8R8G8B8, opaquePattern));
    } else {
        // A target with alpha: a first picture of varying alpha, then the layer under test.
        scene.fill = 0;
        scene.layers.push_back(makeSpec(kWidth, kHeight, ISurface::PIXEL_A8R8G8B8, [](int x, int y) {
            return (opaquePattern(x, y) & 0xFFFFFF) | std::uint32_t((x * 16 + y * 7) & 0xFF) << 24;
        }));
    }
    LayerRecipe top;
    top.width = 10;
    top.height = 8;
    top.left = 3;
    top.top = 2;
    top.bits = c.sourceBits;
    top.alpha = c.alpha;
    top.mode = c.mode;
    scene.layers.push_back(top);
    const Picture want = compose(*soft, scene);
    const Picture got = compose(*gpu, scene);
    EXPECT_LE(largestDifference(want, got, c.targetBits != kBackBuffer), c.tolerance);
}

std::vector<BlendCase> blendCases()
{
    std::vector<BlendCase> cases;
    for (int mode : { 0, 1, 2, 4 })
        for (int target : { kBackBuffer, int(ISurface::PIXEL_A8R8G8B8) })
            for (int source : { int(ISurface::PIXEL_X8R8G8B8), int(ISurface::PIXEL_A8R8G8B8) })
                for (float alpha : { 1.0f, 128.0f / 255.0f }) {
                    // Exact: an opaque full-strength source on an opaque target in normal or add
                    // mode (a copy, a clamped sum). Elsewhere the software rules scale by 256 and truncate
                    // (up to twice) where the GPU rounds once: 2 units. A partial opaque layer in normal mode
                    // on a target with alpha truncates three times and then divides by the truncated alpha: 4
                    // units (measured: 4; every other case 1 or 2).
                    const bool exact = (mode == 0 || mode == 1) && target == kBackBuffer
                        && source == ISurface::PIXEL_X8R8G8B8 && alpha == 1.0f;
                    const bool thrice = mode == 0 && target != kBackBuffer
                        && source == ISurface::PIXEL_X8R8G8B8 && alpha != 1.0f;
                    cases.push_back({ mode, target, source, alpha, exact ? 0 : thrice ? 4 : 2 });
                }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, GpuBlendModeTest, ::testing::ValuesIn(blendCases()), blendCaseName);

TEST_F(GpuCompositorTest, DocumentedEdgeValuesOfTheBlendRules)
{
    // Half black over opaque white gives 127 on an opaque target...
    Scene half;
    half.layers.push_back(makeSpec(
        4, 4, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFF000000u; }, 0, 0, 128.0f / 255.0f));
    EXPECT_EQ(compose(*gpu, half).at(1, 1) & 0xFFFFFF, 0x7F7F7Fu);
    // ...and black at half alpha (not a premultiplied grey) in a cleared target with alpha.
    half.targetBits = ISurface::PIXEL_A8R8G8B8;
    half.fill = 0;
    EXPECT_EQ(compose(*gpu, half).at(1, 1), 0x80000000u);
    // Screen with black and multiply with white leave the target as it was.
    Scene screen;
    screen.fill = 0xFF406080;
    screen.layers.push_back(makeSpec(4, 4, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFF000000u; }));
    screen.layers.back().mode = 4;
    EXPECT_EQ(compose(*gpu, screen).at(1, 1) & 0xFFFFFF, 0x406080u);
    screen.layers.back().pixels = [](int, int) { return 0xFFFFFFFFu; };
    screen.layers.back().mode = 2;
    EXPECT_EQ(compose(*gpu, screen).at(1, 1) & 0xFFFFFF, 0x406080u);
    // Add clamps.
    screen.layers.back().mode = 1;
    EXPECT_EQ(compose(*gpu, screen).at(1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// ---- what only this compositor does, against values worked out by hand

TEST_F(GpuCompositorTest, NegativeGreyscaleAndColourMultiply)
{
    struct Case {
        const char* what;
        bool negative;
        bool grayscale;
        std::uint32_t multiply;
        std::uint32_t source;
        std::uint32_t want;
    };
    const Case cases[] = {
        { "greyscale of red: 0.298912", false, true, 0, 0xFFFF0000, 0x4C4C4C }, // 76.2
        { "negative, then greyscale of red: 0.701088", true, true, 0, 0xFFFF0000, 0xB3B3B3 }, // 178.8
        { "negative of a colour", true, false, 0, 0xFF204060, 0xDFBF9F },
        { "multiply white by a colour", false, false, 0xFF80FF40, 0xFFFFFFFF, 0x80FF40 },
        { "multiply after greyscale", false, true, 0x00FF0080, 0xFF00FF00, 0x960000 + 0x4B }, // 149.6, 75.1
    };
    for (const Case& c : cases) {
        Scene scene;
        LayerRecipe recipe = makeSpec(4, 4, ISurface::PIXEL_X8R8G8B8, [&c](int, int) { return c.source; });
        recipe.extra = [&c](ILayer& layer, IGraphicsRenderer&) {
            layer.setNegative(c.negative);
            layer.setGrayscale(c.grayscale);
            layer.setColorMultiply(c.multiply);
        };
        scene.layers.push_back(recipe);
        const std::uint32_t got = compose(*gpu, scene).at(2, 2) & 0xFFFFFF;
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(channel(got, shift), channel(c.want, shift), 1) << c.what;
        // The software compositor leaves the colours as they are.
        EXPECT_EQ(compose(*soft, scene).at(2, 2) & 0xFFFFFF, c.source & 0xFFFFFF) << c.what;
    }
}

// ---- masks and rule transitions

std::function<void(ILayer&, IGraphicsRenderer&)> withMask(
    int bits, PixelFn values, int vague = -1, int step = 0)
{
    return [bits, values, vague, step](ILayer& layer, IGraphicsRenderer& renderer) {
        SurfacePtr surface = layer.getSurface();
        layer.setMask(makeSurface(renderer, surface->getWidth(), surface->getHeight(), bits, values));
        if (vague >= 0)
            layer.setMaskTransition(vague, step);
    };
}

std::uint32_t maskRamp(int x, int y)
{
    return std::uint32_t((x * 17 + y * 40) & 0xFF);
}

TEST_F(GpuCompositorTest, AnAlphaMaskMatchesTheSoftwareCompositor)
{
    for (int target : { kBackBuffer, int(ISurface::PIXEL_A8R8G8B8) }) {
        Scene scene;
        scene.targetBits = target;
        scene.fill = target == kBackBuffer ? 0xFF204080 : 0x80204080;
        LayerRecipe recipe = makeSpec(12, 8, ISurface::PIXEL_A8R8G8B8, alphaPattern, 2, 1);
        recipe.extra = withMask(ISurface::PIXEL_A8, maskRamp);
        scene.layers.push_back(recipe);
        EXPECT_LE(largestDifference(compose(*soft, scene), compose(*gpu, scene), target != kBackBuffer), 3)
            << "target " << target;
    }
}

TEST_F(GpuCompositorTest, OnlyThisCompositorTakesAMaskWithColours)
{
    Scene scene;
    scene.fill = 0xFF000000;
    LayerRecipe recipe = makeSpec(8, 1, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFFFFFFFFu; });
    recipe.extra = withMask(
        ISurface::PIXEL_A8R8G8B8, [](int x, int) { return std::uint32_t(x * 32) << 24 | 0x123456u; });
    scene.layers.push_back(recipe);
    const Picture gpuPicture = compose(*gpu, scene);
    EXPECT_NEAR(channel(gpuPicture.at(4, 0), 0), 128, 1); // the mask's alpha 128
    EXPECT_EQ(compose(*soft, scene).at(4, 0) & 0xFFFFFF, 0xFFFFFFu); // refused: no mask at all
}

TEST_F(GpuCompositorTest, RuleTransitionAtSeveralSteps)
{
    for (int step : { 0, 64, 128, 192, 255 + 64 }) {
        Scene scene;
        scene.fill = 0xFF000000;
        LayerRecipe recipe = makeSpec(kWidth, kHeight, ISurface::PIXEL_X8R8G8B8, opaquePattern);
        recipe.extra = withMask(
            ISurface::PIXEL_A8, [](int x, int y) { return std::uint32_t((x * 16 + y) & 0xFF); }, 64, step);
        scene.layers.push_back(recipe);
        // The software table scales by 256 and floors; the GPU computes the ramp exactly.
        EXPECT_LE(largestDifference(compose(*soft, scene), compose(*gpu, scene), false), 2)
            << "step " << step;
    }
}

TEST_F(GpuCompositorTest, RuleTransitionEdgesAndAHardThreshold)
{
    Scene scene;
    scene.fill = 0xFF000000;
    const std::uint8_t rule[4] = { 64, 128, 192, 63 };
    LayerRecipe recipe = makeSpec(4, 1, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFFFFFFFFu; });
    recipe.extra = withMask(
        ISurface::PIXEL_A8, [&rule](int x, int) { return rule[x]; }, 64, 128);
    scene.layers.push_back(recipe);
    Picture picture = compose(*gpu, scene);
    EXPECT_EQ(channel(picture.at(0, 0), 0), 255); // up to step - vague: full
    EXPECT_NEAR(channel(picture.at(1, 0), 0), 128, 1); // the middle: half
    EXPECT_EQ(channel(picture.at(2, 0), 0), 0); // from step + vague: nothing
    scene.layers[0].extra = withMask(
        ISurface::PIXEL_A8, [&rule](int x, int) { return rule[x]; }, 0, 64);
    picture = compose(*gpu, scene);
    // vague 0 divides by nothing: a threshold at the step, which itself still shows.
    EXPECT_EQ(channel(picture.at(0, 0), 0), 255);
    EXPECT_EQ(channel(picture.at(1, 0), 0), 0);
    EXPECT_EQ(channel(picture.at(3, 0), 0), 255);
}

// ---- targets, target mode and nesting

TEST_F(GpuCompositorTest, TheFirstLayerIntoATargetToBeClearedIsBlendedHereButCopiedInSoftware)
{
    Scene scene;
    scene.targetBits = ISurface::PIXEL_A8R8G8B8;
    scene.fill = 0xFF00FF00; // what the target held before: gone in both
    scene.targetMode = 1;
    scene.layers.push_back(makeSpec(
        4, 4, ISurface::PIXEL_X8R8G8B8, [](int, int) { return 0xFFFF0000u; }, 0, 0, 0.5f));
    // This compositor clears and blends with the layer's alpha; the software one copies the
    // picture unchanged.
    EXPECT_EQ(compose(*gpu, scene).at(1, 1), 0x80FF0000u);
    EXPECT_EQ(compose(*soft, scene).at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(compose(*gpu, scene).at(8, 8), 0u);
}

LayerSetPtr imageNode(const RendererPtr& renderer, SurfacePtr surface, float left, float top)
{
    auto node = std::make_shared<CLayerSet>(renderer, renderer->createLayer());
    node->setSurface(std::move(surface));
    node->setLeft(left);
    node->setTop(top);
    return node;
}

TEST_F(GpuCompositorTest, NestedIntermediateSurfacesKeepThePictureUpright)
{
    std::vector<Picture> pictures;
    for (RendererPtr renderer : { RendererPtr(soft), RendererPtr(gpu) }) {
        ASSERT_EQ(renderer->beginFrame(), 0);
        ISurface& back = backBufferOf(*renderer);
        back.lock();
        back.fill(0xFFFFFFFF);
        auto root = std::make_shared<CLayerSet>(renderer);
        auto outer = std::make_shared<CLayerSet>(renderer);
        auto inner = std::make_shared<CLayerSet>(renderer);
        outer->setIntermediateRender(true);
        inner->setIntermediateRender(true);
        outer->setLeft(2);
        inner->setTop(1);
        root->setLayer("outer", outer);
        outer->setLayer("inner", inner);
        inner->setLayer("image",
            imageNode(renderer, makeSurface(*renderer, 5, 4, ISurface::PIXEL_X8R8G8B8, opaquePattern), 3, 2));
        root->commit();
        root->render(CMatrix2D(), 1.0f);
        renderer->endFrame();
        Picture picture;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture.pixels.push_back(std::uint32_t(back.getPixel(x, y)));
        pictures.push_back(picture);
    }
    // Upside down, row 3 would hold the pattern's last row.
    for (int x = 0; x < 5; ++x)
        EXPECT_NEAR(channel(pictures[1].at(5 + x, 3), 8), channel(opaquePattern(x, 0), 8), 1);
    EXPECT_EQ(pictures[1].at(4, 3) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_LE(largestDifference(pictures[0], pictures[1], false), 1);
}

// ---- stretching and rotation

TEST_F(GpuCompositorTest, StretchAndRotationMatchWithinTheBilinearTolerance)
{
    struct Case {
        const char* what;
        float xScale, yScale, rotate;
        int tolerance;
    };
    // Bilinear sampling: both take the same texel centres, but the software compositor
    // weights in 1/256 steps and fades the picture's outer edge into the surroundings,
    // where the GPU clamps to the edge texel: inner pixels are compared within 4 per
    // channel, edges are left out. A turn by 90 degrees hits texel centres: exact.
    const Case cases[] = {
        { "twice as wide", 2.0f, 1.0f, 0.0f, 4 },
        { "one and a half both ways", 1.5f, 1.5f, 0.0f, 4 },
        { "a turn by 90 degrees", 1.0f, 1.0f, 90.0f, 1 },
        { "a turn by 30 degrees", 1.0f, 1.0f, 30.0f, 4 },
    };
    for (const Case& c : cases) {
        Scene scene;
        LayerRecipe recipe = makeSpec(6, 5, ISurface::PIXEL_X8R8G8B8, opaquePattern, 8, 1);
        recipe.extra = [&c](ILayer& layer, IGraphicsRenderer&) {
            layer.setXScale(c.xScale);
            layer.setYScale(c.yScale);
            layer.setRotate(c.rotate);
        };
        scene.layers.push_back(recipe);
        const Picture want = compose(*soft, scene);
        const Picture got = compose(*gpu, scene);
        int worst = 0, compared = 0;
        for (int y = 1; y + 1 < kHeight; ++y)
            for (int x = 1; x + 1 < kWidth; ++x) {
                // Only pixels whose whole neighbourhood is picture in both: no edge.
                bool inner = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        inner = inner && (want.at(x + dx, y + dy) & 0xFFFFFF) != 0xFFFFFF
                            && (got.at(x + dx, y + dy) & 0xFFFFFF) != 0xFFFFFF;
                if (!inner)
                    continue;
                ++compared;
                for (int shift = 0; shift < 24; shift += 8)
                    worst = std::max(
                        worst, std::abs(channel(want.at(x, y), shift) - channel(got.at(x, y), shift)));
            }
        EXPECT_GT(compared, 4) << c.what;
        EXPECT_LE(worst, c.tolerance) << c.what;
    }
}

TEST_F(GpuCompositorTest, AnImageBetweenPixelsLandsOnThePixelsTheSoftwareCompositorPicks)
{
    // Centred text lines start half a pixel in and a slide ends a hair short of its pixel: a
    // layer only moved (not scaled or turned) is drawn texel for pixel, never smeared across
    // two pixels, in the same place as in software. Opaque pictures on an opaque target: exact.
    struct Case {
        const char* what;
        float left, top;
        bool clipped; // a glyph cut from a larger picture, as the text layers draw them
    };
    const Case cases[] = {
        { "half a pixel both ways", 3.5f, 2.5f, false },
        { "fractions below and above a half", 2.3f, 1.7f, false },
        { "a hair short of a whole pixel", 4.9995f, 3.0f, false },
        { "half a pixel off the top left corner", -0.5f, -1.5f, false },
        { "a clipped picture half a pixel in", 5.5f, 3.5f, true },
    };
    for (const Case& c : cases) {
        Scene scene;
        LayerRecipe recipe = makeSpec(8, 6, ISurface::PIXEL_X8R8G8B8, opaquePattern, c.left, c.top);
        if (c.clipped)
            recipe.extra = [](ILayer& layer, IGraphicsRenderer&) { layer.setClip(TRectF(2, 1, 4, 3)); };
        scene.layers.push_back(recipe);
        EXPECT_EQ(largestDifference(compose(*soft, scene), compose(*gpu, scene), false), 0) << c.what;
    }
}

// ---- colour key

TEST_F(GpuCompositorTest, AColourKeyLeavesTheSharedSurfaceAsItWas)
{
    ASSERT_EQ(gpu->beginFrame(), 0);
    ISurface& back = *gpu->getBackBuffer();
    back.fill(0xFFFFFFFF);
    SurfacePtr image = makeSurface(
        *gpu, 2, 1, ISurface::PIXEL_A8R8G8B8, [](int x, int) { return x == 0 ? 0x8000FF00u : 0x80FF0000u; });
    std::shared_ptr<ILayer> keyed = gpu->createLayer();
    keyed->setSurface(image);
    keyed->setLayerMode(3);
    keyed->setColorKey(0x00FF00);
    keyed->render(CMatrix2D(), 1.0f);
    std::shared_ptr<ILayer> plain = gpu->createLayer();
    plain->setSurface(image);
    plain->setTop(2);
    plain->render(CMatrix2D(), 1.0f);
    gpu->endFrame();
    EXPECT_EQ(back.getPixel(0, 0), 0xFFFFFFFF); // the key colour is transparent
    EXPECT_EQ(back.getPixel(1, 0), 0xFFFF0000); // everything else opaque
    // The cached picture keeps its own alpha for the layer that does not key.
    EXPECT_EQ(image->getPixel(0, 0), 0x8000FF00);
    EXPECT_NEAR(channel(std::uint32_t(back.getPixel(0, 2)), 16), 127, 1);
    // A new key takes effect on the next draw.
    ASSERT_EQ(gpu->beginFrame(), 0);
    back.fill(0xFFFFFFFF);
    keyed->setColorKey(0xFF0000);
    keyed->render(CMatrix2D(), 1.0f);
    gpu->endFrame();
    EXPECT_EQ(back.getPixel(0, 0), 0xFF00FF00);
    EXPECT_EQ(back.getPixel(1, 0), 0xFFFFFFFF);
}

// ---- what a frame costs

TEST_F(GpuCompositorTest, OneDrawPerLayerAndNoUploadForAnUnchangedFrame)
{
    SurfacePtr image = makeSurface(*gpu, 8, 8, ISurface::PIXEL_A8R8G8B8, alphaPattern);
    std::vector<std::shared_ptr<ILayer>> layers;
    for (int i = 0; i < 3; ++i) {
        layers.push_back(gpu->createLayer());
        layers.back()->setSurface(image);
        layers.back()->setLeft(float(i * 3));
    }
    auto frame = [&] {
        ASSERT_EQ(gpu->beginFrame(), 0);
        gpu->clear();
        for (auto& layer : layers) {
            layer->render(CMatrix2D(), 1.0f);
            layer->clearChangeFlags();
        }
        gpu->endFrame();
    };
    frame();
    EXPECT_EQ(gpu->getLastFrameStats().drawCalls, 3u);
    EXPECT_EQ(gpu->getLastFrameStats().uploadedBytes, 8u * 8u * 4u); // once, shared by all three
    EXPECT_EQ(gpu->getLastFrameStats().copiedBytes, 0u); // normal mode on the back buffer
    frame();
    EXPECT_EQ(gpu->getLastFrameStats().drawCalls, 3u);
    EXPECT_EQ(gpu->getLastFrameStats().uploadedBytes, 0u);
    // Rows written again travel again, once.
    image->lock();
    image->getLine(0)[0] = 7;
    frame();
    EXPECT_EQ(gpu->getLastFrameStats().uploadedBytes, 8u * 8u * 4u);
}

TEST_F(GpuCompositorTest, ATargetWithAlphaIsCopiedOnlyUnderTheQuad)
{
    SurfacePtr target = gpu->createSurface();
    ASSERT_FALSE(target->create(kWidth, kHeight, ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET));
    std::shared_ptr<ILayer> layer = gpu->createLayer();
    layer->setSurface(makeSurface(*gpu, 5, 3, ISurface::PIXEL_A8R8G8B8, alphaPattern));
    layer->setLeft(2);
    layer->setTop(4);
    ASSERT_EQ(gpu->beginFrame(), 0);
    gpu->setRenderTarget(target);
    layer->render(CMatrix2D(), 1.0f);
    gpu->setRenderTarget(nullptr);
    gpu->endFrame();
    EXPECT_EQ(gpu->getLastFrameStats().copiedBytes, 5u * 3u * 4u);
    EXPECT_EQ(gpu->getLastFrameStats().drawCalls, 1u);
}

TEST_F(GpuCompositorTest, SurfacesOfAnotherRendererAreDrawnFromACopy)
{
    // The stage starts on another renderer; pictures it loaded then still show.
    Scene scene;
    ASSERT_EQ(gpu->beginFrame(), 0);
    ISurface& back = *gpu->getBackBuffer();
    back.fill(0xFFFFFFFF);
    auto memory = std::make_shared<CSurface>();
    ASSERT_FALSE(memory->create(3, 3, ISurface::PIXEL_X8R8G8B8, 0));
    memory->fill(0xFF123456);
    std::shared_ptr<ILayer> layer = gpu->createLayer();
    layer->setSurface(memory);
    layer->render(CMatrix2D(), 1.0f);
    gpu->endFrame();
    EXPECT_EQ(back.getPixel(1, 1), 0xFF123456);
}

} // namespace
} // namespace velmora
