// The software renderer and image layer: back buffer, targets, target mode, first-layer
// copy, placement, reuse of prepared pictures, masks and nested intermediate containers.
#include "render/render_window.h"
#include "render/soft/gdi_renderer.h"
#include "render/soft/soft_layer.h"
#include "stage/layer_set.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// The opaque white that SetUp fills the back buffer with, so it is the expected value for every
// pixel no layer reached.
constexpr std::int64_t kWhite = 0xFFFFFFFF;

// Alpha is always 0xFF, red is 20 * y, green 20 * x and blue 1 + x + 16 * y, so blue is never zero
// and each pixel of a picture up to 16 wide is distinct; for example (1, 1) gives 0xFF141412.
std::uint32_t patternPixel(int x, int y)
{
    return 0xFF000000u | std::uint32_t(20 * y) << 16 | std::uint32_t(20 * x) << 8
        | std::uint32_t(1 + x + 16 * y);
}

// Each pixel is written as four native-order bytes through getLine, so bits must name a 32-bit
// format; create returns false on success, hence EXPECT_FALSE.
SurfacePtr patterned(int width, int height, int bits = ISurface::PIXEL_X8R8G8B8)
{
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(surface->create(width, height, bits, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = patternPixel(x, y);
            std::memcpy(surface->getLine(y) + x * 4, &value, 4);
        }
    return surface;
}

// Unlike patterned, the default format here carries alpha, so the alpha byte of value takes part
// in blending.
SurfacePtr filled(int width, int height, std::uint32_t value, int bits = ISurface::PIXEL_A8R8G8B8)
{
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(surface->create(width, height, bits, 0));
    surface->fill(value);
    return surface;
}

class SoftLayerTest : public ::testing::Test {
protected:
    // A 16 by 12 renderer with no window; the white fill makes every pixel a layer touches differ
    // from the background.
    void SetUp() override
    {
        renderer = std::make_shared<CGdiRenderer>(16, 12);
        ASSERT_FALSE(renderer->initialize(nullptr));
        back().fill(0xFFFFFFFF);
    }

    ISurface& back() { return *renderer->getBackBuffer(); }

    std::shared_ptr<CLayer> makeLayer(SurfacePtr surface, float left = 0, float top = 0)
    {
        // createLayer hands back a general layer; the cast reaches the software layer's own
        // members, and a failed cast is reported without stopping so the helper can still return.
        auto layer = std::dynamic_pointer_cast<CLayer>(renderer->createLayer());
        EXPECT_TRUE(layer);
        layer->setSurface(std::move(surface));
        layer->setLeft(left);
        layer->setTop(top);
        return layer;
    }

    // Draws with the identity matrix at full opacity, then clears the change flags so the next
    // draw sees only changes made after this one; the reuse tests depend on that.
    void draw(CLayer& layer)
    {
        layer.render(CMatrix2D(), 1.0f);
        layer.clearChangeFlags();
    }

    std::shared_ptr<CGdiRenderer> renderer;
};

// ---- the renderer

class CFakeWindow : public IRenderWindow {
public:
    // A minimized window reports a zero client size; restore clears minimized unless canRestore is
    // false, which lets a test decide whether initialize can get a usable size.
    int getClientWidth() const override { return minimized ? 0 : width; }
    int getClientHeight() const override { return minimized ? 0 : height; }
    bool isMinimized() const override { return minimized; }
    void restore() override { minimized = !canRestore; }
    // Records the surface and the rectangle, given as inclusive corners, so tests can see what
    // endFrame and repaint hand over.
    void present(ISurface& surface, int left, int top, int right, int bottom) override
    {
        presented = &surface;
        shown = { left, top, right, bottom };
    }

    int width = 20, height = 10;
    bool minimized = false, canRestore = true;
    ISurface* presented = nullptr;
    std::array<int, 4> shown {};
};

TEST(GdiRendererTest, BackBufferTakesTheWindowsClientSize)
{
    CFakeWindow window;
    // The window starts minimized but can be restored, so initialize restores it and takes the 20
    // by 10 client size.
    window.minimized = true;
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->initialize(&window));
    EXPECT_EQ(renderer->getWidth(), 20);
    EXPECT_EQ(renderer->getHeight(), 10);
    EXPECT_EQ(renderer->getBackBuffer()->getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    renderer->endFrame();
    EXPECT_EQ(window.presented, renderer->getBackBuffer().get());
    // endFrame presents the whole buffer, 0 to 19 across and 0 to 9 down; the repaint of -5 to 100
    // across is clipped to 0 to 19, while rows 3 to 4 are kept as given.
    EXPECT_EQ(window.shown, (std::array<int, 4> { 0, 0, 19, 9 }));
    renderer->repaint(-5, 3, 100, 4);
    EXPECT_EQ(window.shown, (std::array<int, 4> { 0, 3, 19, 4 }));
}

TEST(GdiRendererTest, AnEmptyClientAreaFails)
{
    CFakeWindow window;
    // Restoring leaves the window minimized, so the client area stays 0 by 0: initialize reports
    // failure, no target exists, and both clear and captureScreen have nothing to work on.
    window.minimized = true;
    window.canRestore = false;
    auto renderer = std::make_shared<CGdiRenderer>();
    EXPECT_TRUE(renderer->initialize(&window));
    EXPECT_EQ(renderer->getCurrentTarget(), nullptr);
    renderer->clear(); // nothing to clear, nothing to crash
    CSurface capture;
    EXPECT_TRUE(renderer->captureScreen(capture));
}

TEST_F(SoftLayerTest, ClearTouchesOnlyTheCurrentTarget)
{
    SurfacePtr target = filled(4, 4, 0x11223344);
    renderer->setRenderTarget(target);
    EXPECT_EQ(renderer->getCurrentTarget(), target.get());
    renderer->clear();
    EXPECT_EQ(target->getPixel(3, 3), 0);
    EXPECT_EQ(back().getPixel(0, 0), kWhite);
    // A null target returns drawing to the back buffer, and clear then zeroes the back buffer.
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getCurrentTarget(), &back());
    renderer->clear();
    EXPECT_EQ(back().getPixel(0, 0), 0);
}

TEST_F(SoftLayerTest, CaptureScreenCopiesTheBackBuffer)
{
    draw(*makeLayer(patterned(3, 2), 5, 4));
    CSurface capture;
    // The capture starts as a 1 by 1 eight-bit surface and must come back remade at the back
    // buffer's size and format; the pattern placed at (5, 4) puts source pixel (1, 1) at (6, 5).
    capture.create(1, 1, ISurface::PIXEL_A8, 0);
    ASSERT_FALSE(renderer->captureScreen(capture));
    EXPECT_EQ(capture.getWidth(), 16);
    EXPECT_EQ(capture.getHeight(), 12);
    EXPECT_EQ(capture.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    EXPECT_EQ(capture.getPixel(6, 5), patternPixel(1, 1));
    EXPECT_EQ(capture.getPixel(0, 0), kWhite);
}

// ---- placement

TEST_F(SoftLayerTest, AMovedLayerIsDrawnPixelForPixelFromItsSurface)
{
    SurfacePtr surface = patterned(5, 3);
    auto layer = makeLayer(surface, 2, 1);
    draw(*layer);
    // With no transform the layer draws straight from its surface, so the prepared image is that
    // same surface and no copy is made.
    EXPECT_EQ(layer->getPreparedImage(), surface);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 1 && y < 4;
            ASSERT_EQ(back().getPixel(x, y), inside ? patternPixel(x - 2, y - 1) : kWhite) << x << "," << y;
        }
}

struct NegativeCase {
    float left, top;
    // Both fields are the negated layer offset after rounding, used as source coordinates.
    int firstColumn, firstRow; // the source pixel that lands on target (0, 0)
};

class NegativePlacementTest : public SoftLayerTest, public ::testing::WithParamInterface<NegativeCase> { };

// Truncating the corner centres towards zero drew these a pixel to the right and down.
TEST_P(NegativePlacementTest, IsNotShiftedTowardsZero)
{
    const NegativeCase& c = GetParam();
    // Each position is drawn twice, plain and with a clip covering the whole surface, and the same
    // source pixel must land on (0, 0) both times.
    for (bool clipped : { false, true }) {
        back().fill(0xFFFFFFFF);
        auto layer = makeLayer(patterned(6, 6), c.left, c.top);
        if (clipped)
            layer->setClip(TRectF(0, 0, 6, 6)); // the resampled path must agree
        draw(*layer);
        EXPECT_EQ(back().getPixel(0, 0), patternPixel(c.firstColumn, c.firstRow)) << clipped;
    }
}

// For fractional offsets the expected pixel follows rounding to nearest: -0.75 gives column 1 and
// -2.75 gives row 3, where truncation would give 0 and 2; -2.25 gives column 2.
INSTANTIATE_TEST_SUITE_P(Positions, NegativePlacementTest,
    ::testing::Values(NegativeCase { -3, -2, 3, 2 }, NegativeCase { -1, 0, 1, 0 },
        NegativeCase { -0.75f, -2.75f, 1, 3 }, NegativeCase { -2.25f, 0, 2, 0 }));

TEST_F(SoftLayerTest, HalfAlphaBlackOverWhiteGives127)
{
    auto layer = makeLayer(filled(2, 2, 0xFF000000, ISurface::PIXEL_X8R8G8B8));
    // 128 / 255 yields an integer alpha of 128; black over white then leaves 255 - 128 = 127 in
    // each channel.
    layer->setAlpha(128.0f / 255.0f);
    draw(*layer);
    EXPECT_EQ(back().getPixel(1, 1) & 0xFFFFFF, 0x7F7F7F);
}

TEST_F(SoftLayerTest, AddModeOfWhiteOverWhiteStaysWhite)
{
    // Add mode sums the channels and the result stays capped at 255, so white plus white remains
    // white.
    auto layer = makeLayer(filled(2, 2, 0xFFFFFFFF));
    layer->setLayerMode(IDisplayObject::LAYER_MODE_ADD);
    draw(*layer);
    EXPECT_EQ(back().getPixel(0, 0), kWhite);
}

TEST_F(SoftLayerTest, NegativeGreyscaleAndColourMultiplyAreNotApplied)
{
    auto plain = makeLayer(patterned(4, 4));
    draw(*plain);
    CSurface expected;
    // The plain drawing is captured first as the reference; the layer drawn with the three effects
    // must then give the same diagonal pixels.
    ASSERT_FALSE(renderer->captureScreen(expected));
    back().fill(0xFFFFFFFF);
    auto effects = makeLayer(patterned(4, 4));
    effects->setNegative(true);
    effects->setGrayscale(true);
    effects->setColorMultiply(0xFF00FF00);
    draw(*effects);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(back().getPixel(x, x), expected.getPixel(x, x));
}

// ---- transformed layers

TEST_F(SoftLayerTest, ARotatedOpaqueLayerLeavesItsCornersTransparent)
{
    auto layer = makeLayer(filled(8, 8, 0xFF000000, ISurface::PIXEL_X8R8G8B8), 4, 2);
    // The rotation turns about the anchor at the centre of the 8 by 8 square, so the destination
    // rectangle grows wider than 8 and its corners fall outside the turned square.
    layer->setAnchorX(4);
    layer->setAnchorY(4);
    layer->setRotate(45);
    draw(*layer);
    const TRectI& rect = layer->getDestinationRect();
    ASSERT_GT(rect.getWidth(), 8);
    EXPECT_EQ(back().getPixel(rect.getLeft(), rect.getTop()), kWhite);
    EXPECT_EQ(back().getPixel(rect.getRight(), rect.getBottom()), kWhite);
    // Black at a resampled alpha of 254 over white leaves 255 - 254 = 1 in each channel.
    EXPECT_EQ(back().getPixel(8, 6) & 0xFFFFFF, 0x010101); // resampled alpha 254 over white
}

TEST_F(SoftLayerTest, RotationBy90IsExact)
{
    auto layer = makeLayer(patterned(4, 3), 0, 0);
    layer->setRotate(90); // about the anchor (0, 0): local (x, y) lands on (-y, x)
    // Source row sy spans -sy - 1 to -sy after the turn, so with left 3 it covers target column 2
    // - sy; columns 0 to 2 are filled and column 3 stays white.
    layer->setLeft(3);
    draw(*layer);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(back().getPixel(x, y), patternPixel(y, 2 - x)) << x << "," << y;
    EXPECT_EQ(back().getPixel(3, 0), kWhite);
}

TEST_F(SoftLayerTest, PreparedPictureIsReusedUntilSomethingChanges)
{
    auto layer = makeLayer(patterned(4, 4), 3, 3);
    // A rotation makes the layer prepare a separate picture instead of drawing from its surface,
    // which is what the reuse checks compare.
    layer->setRotate(30);
    draw(*layer);
    const SurfacePtr first = layer->getPreparedImage();
    ASSERT_TRUE(first);
    draw(*layer);
    EXPECT_EQ(layer->getPreparedImage(), first);
    layer->setAlpha(0.5f); // alpha is applied while blending, the picture stays
    draw(*layer);
    EXPECT_EQ(layer->getPreparedImage(), first);
    // Moving the layer changes its placement, so the picture is prepared again and a different
    // surface comes back.
    layer->setLeft(4);
    draw(*layer);
    EXPECT_NE(layer->getPreparedImage(), first);
}

TEST_F(SoftLayerTest, APictureClippedByTheTargetIsPreparedAgainEachFrame)
{
    // At left 13 the 6-wide picture crosses the 16-wide target's right edge, so the prepared
    // picture is not kept and each draw makes a new one.
    auto layer = makeLayer(patterned(6, 6), 13, 0);
    layer->setRotate(10);
    draw(*layer);
    const SurfacePtr first = layer->getPreparedImage();
    ASSERT_TRUE(first);
    draw(*layer);
    EXPECT_NE(layer->getPreparedImage(), first);
}

// ---- targets and target mode

TEST_F(SoftLayerTest, FirstLayerIntoATargetToBeClearedIsCopiedAtFullStrength)
{
    SurfacePtr target = filled(8, 8, 0xDEADBEEF, ISurface::PIXEL_A8R8G8B8);
    renderer->setRenderTarget(target);
    // Target mode 1 makes the first layer drawn into the target clear the target and copy itself;
    // the mode then drops back to 0 so later layers blend.
    renderer->setTargetMode(1);
    auto first = makeLayer(filled(2, 2, 0x80FF0000), 1, 1);
    first->setAlpha(0.5f);
    first->setLayerMode(IDisplayObject::LAYER_MODE_ADD);
    draw(*first);
    EXPECT_EQ(renderer->getTargetMode(), 0);
    EXPECT_EQ(target->getPixel(1, 1), 0x80FF0000); // neither alpha nor mode applied
    EXPECT_EQ(target->getPixel(0, 0), 0); // the rest was cleared
    EXPECT_EQ(target->getPixel(7, 7), 0);
    auto second = makeLayer(filled(2, 2, 0xFF0000FF, ISurface::PIXEL_X8R8G8B8), 5, 5);
    second->setAlpha(0.5f);
    draw(*second);
    // Blended over a transparent pixel at half strength, the alpha becomes 0x80 while the blue
    // stays close to full instead of halving.
    EXPECT_EQ(target->getPixel(5, 5), 0x800000FD); // blended: half alpha, straight colour
}

TEST_F(SoftLayerTest, AFirstLayerCoveringTheTargetWritesEveryPixelOfIt)
{
    SurfacePtr target = filled(8, 8, 0xDEADBEEF, ISurface::PIXEL_A8R8G8B8);
    renderer->setRenderTarget(target);
    renderer->setTargetMode(1);
    // The 12 by 12 square at (-2, -2), turned 45 degrees about its centre, spans the whole 8 by 8
    // target, so the copy writes every target pixel, its transparent corners included.
    auto layer = makeLayer(filled(12, 12, 0xFF00FF00, ISurface::PIXEL_X8R8G8B8), -2, -2);
    layer->setAnchorX(6);
    layer->setAnchorY(6);
    layer->setRotate(45); // covers the target, with transparent corners around the picture
    draw(*layer);
    EXPECT_EQ(target->getPixel(4, 4), 0xFE00FE00); // copied as resampled, 254s included
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_NE(target->getPixel(x, y), 0xDEADBEEF) << x << "," << y;
}

TEST_F(SoftLayerTest, AnOpaqueFirstLayerBecomesOpaqueInATargetWithAlpha)
{
    SurfacePtr target = filled(4, 4, 0, ISurface::PIXEL_A8R8G8B8);
    renderer->setRenderTarget(target);
    renderer->setTargetMode(1);
    // An X8R8G8B8 source whose unused byte is 0 is written with alpha 0xFF into the target that
    // has alpha.
    draw(*makeLayer(filled(2, 2, 0x00336699, ISurface::PIXEL_X8R8G8B8)));
    EXPECT_EQ(target->getPixel(1, 1), 0xFF336699);
}

TEST_F(SoftLayerTest, EightBitTargetsAndSurfacesAreNotDrawn)
{
    SurfacePtr grey = filled(4, 4, 0x33, ISurface::PIXEL_A8);
    renderer->setRenderTarget(grey);
    renderer->setTargetMode(1);
    // Into an eight-bit target nothing is drawn, and the target mode is not reset because no first
    // layer was taken.
    draw(*makeLayer(filled(4, 4, 0xFFFFFFFF)));
    EXPECT_EQ(grey->getPixel(3, 3), 0x33);
    EXPECT_EQ(renderer->getTargetMode(), 1);

    renderer->setRenderTarget(nullptr);
    renderer->setTargetMode(0);
    auto eightBit = makeLayer(filled(2, 2, 0x00, ISurface::PIXEL_A8));
    // An eight-bit layer in the default mode draws nothing, so the back buffer stays white.
    draw(*eightBit);
    EXPECT_EQ(back().getPixel(0, 0), kWhite);
    eightBit->setLayerMode(3); // colour key: the grey bytes draw as grey
    eightBit->setColorKey(0x123456);
    draw(*eightBit);
    EXPECT_EQ(back().getPixel(0, 0) & 0xFFFFFF, 0);
}

// ---- masks

TEST_F(SoftLayerTest, SetMaskTakesOnlyAnEightBitMaskOfTheSurfacesSize)
{
    auto layer = makeLayer(filled(4, 4, 0xFFFFFFFF));
    // setMask keeps only an eight-bit mask of exactly the surface's size: a 32-bit one and a 4 by
    // 3 one are dropped, a null mask removes the current one, and a layer whose own surface is
    // eight-bit takes no mask.
    layer->setMask(filled(4, 4, 0xFF, ISurface::PIXEL_A8R8G8B8));
    EXPECT_FALSE(layer->getMask());
    layer->setMask(filled(4, 3, 0xFF, ISurface::PIXEL_A8));
    EXPECT_FALSE(layer->getMask());
    SurfacePtr mask = filled(4, 4, 0xFF, ISurface::PIXEL_A8);
    layer->setMask(mask);
    EXPECT_EQ(layer->getMask(), mask);
    layer->setMask(nullptr);
    EXPECT_FALSE(layer->getMask());
    auto grey = makeLayer(filled(4, 4, 0x10, ISurface::PIXEL_A8));
    grey->setMask(mask);
    EXPECT_FALSE(grey->getMask());
}

TEST_F(SoftLayerTest, RuleTransitionMaskGoesThroughTheTable)
{
    // A black background makes the blue channel of each result equal to how much of the white
    // layer came through.
    back().fill(0xFF000000);
    auto layer = makeLayer(filled(3, 1, 0xFFFFFFFF, ISurface::PIXEL_X8R8G8B8));
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(3, 1, ISurface::PIXEL_A8, 0));
    const std::uint8_t rule[3] = { 64, 128, 192 };
    std::memcpy(mask->getLine(0), rule, 3);
    layer->setMask(mask);
    // With vague 64 and step 128 the mask bytes 64, 128 and 192 map to 255, 128 and 0.
    layer->setMaskTransition(64, 128);
    draw(*layer);
    // Alphas 255, 128, 0 after the table and the (m + 1) >> 8 product, then normal blending.
    EXPECT_EQ(back().getPixel(0, 0) & 0xFF, 254);
    EXPECT_EQ(back().getPixel(1, 0) & 0xFF, 127);
    EXPECT_EQ(back().getPixel(2, 0) & 0xFF, 0);
    // The new transition applies to the next draw with no other change to the layer.
    layer->setMaskTransition(0, 64); // hard threshold: 64 shows, 128 and 192 do not
    back().fill(0xFF000000);
    draw(*layer);
    EXPECT_EQ(back().getPixel(0, 0) & 0xFF, 254);
    EXPECT_EQ(back().getPixel(1, 0) & 0xFF, 0);
}

// ---- the layer tree

LayerSetPtr imageLayer(const RendererPtr& renderer, SurfacePtr surface, float left, float top)
{
    // The node wraps a renderer layer so it can carry a picture; the containers in these tests are
    // made without one.
    auto node = std::make_shared<CLayerSet>(renderer, renderer->createLayer());
    node->setSurface(std::move(surface));
    node->setLeft(left);
    node->setTop(top);
    return node;
}

TEST_F(SoftLayerTest, NestedIntermediateContainersKeepThePictureUpright)
{
    auto root = std::make_shared<CLayerSet>(renderer);
    auto outer = std::make_shared<CLayerSet>(renderer);
    auto inner = std::make_shared<CLayerSet>(renderer);
    outer->setIntermediateRender(true);
    inner->setIntermediateRender(true);
    // The offsets add up through the tree: outer left 2, inner top 1 and the image at (3, 2) put
    // the picture at (5, 3).
    outer->setLeft(2);
    inner->setTop(1);
    root->setLayer("outer", outer);
    outer->setLayer("inner", inner);
    inner->setLayer("image", imageLayer(renderer, patterned(5, 4), 3, 2));
    root->commit();
    root->render(CMatrix2D(), 1.0f);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 5 && x < 10 && y >= 3 && y < 7;
            // Opaque pixels through two intermediates lose a unit at most: 255 weight.
            const std::int64_t got = back().getPixel(x, y);
            if (!inside) {
                ASSERT_EQ(got, kWhite) << x << "," << y;
                continue;
            }
            const std::uint32_t want = patternPixel(x - 5, y - 3);
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 1) << x << "," << y;
        }
}

TEST_F(SoftLayerTest, AContainersFirstChildIsCopiedAtFullStrength)
{
    auto root = std::make_shared<CLayerSet>(renderer);
    auto group = std::make_shared<CLayerSet>(renderer);
    // In an intermediate container the first child is copied into the cleared intermediate
    // picture, so its alpha of 0.5 is not applied, while the second child blends into it.
    group->setIntermediateRender(true);
    root->setLayer("group", group);
    LayerSetPtr a = imageLayer(renderer, filled(4, 4, 0xFFFF0000, ISurface::PIXEL_X8R8G8B8), 0, 0);
    a->setAlpha(0.5f);
    LayerSetPtr b = imageLayer(renderer, filled(4, 4, 0xFF0000FF, ISurface::PIXEL_X8R8G8B8), 8, 0);
    b->setAlpha(0.5f);
    group->setLayer("a", a);
    group->setLayer("b", b);
    root->commit();
    root->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(back().getPixel(1, 1) & 0xFFFFFF, 0xFF0000); // full strength
    // Half blue into the cleared intermediate, then that over white.
    EXPECT_EQ(back().getPixel(9, 1) & 0xFFFFFF, 0x7F7FFE);
    // The gap between the two children is clear in the intermediate, so the white background shows
    // through unchanged.
    EXPECT_EQ(back().getPixel(6, 1), kWhite);
}

} // namespace
} // namespace velmora
