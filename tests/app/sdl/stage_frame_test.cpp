// The window's frame without a window: when the stage must be composed again, and how the
// stage transform, the bars and the side picture land in the software back buffer.
#include "app/renderer_backends.h"
#include "app/stage_borders.h"
#include "app/stage_frame.h"
#include "app/stage_redraw.h"
#include "render/render_window.h"
#include "render/soft/gdi_renderer.h"
#include "stage/stage.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// Opaque layers: drawn unscaled they are copied exactly.
SurfacePtr solid(int width, int height, std::uint32_t argb, int bits = ISurface::PIXEL_X8R8G8B8)
{
    auto surface = std::make_shared<CSurface>();
    surface->create(width, height, bits, 0);
    surface->lock();
    surface->fill(argb);
    return surface;
}

// The RGB of a back-buffer pixel (its fourth byte is not part of the picture).
std::uint32_t rgbAt(CGdiRenderer& renderer, int x, int y)
{
    ISurface& back = *renderer.getBackBuffer();
    back.lock();
    return static_cast<std::uint32_t>(back.getPixel(x, y)) & 0xFFFFFFu;
}

// A scaled layer is resampled with the exact integer rules, which may land a few units
// below full intensity; bars and unscaled layers are exact.
bool near(std::uint32_t rgb, std::uint32_t expected)
{
    for (int shift : { 0, 8, 16 }) {
        int a = static_cast<int>(rgb >> shift & 0xFF);
        int b = static_cast<int>(expected >> shift & 0xFF);
        if (a < b - 4 || a > b + 4)
            return false;
    }
    return true;
}

class StageFrameTest : public testing::Test {
public:
    void SetUp() override { useBackBuffer(64, 48); }

    void useBackBuffer(int width, int height)
    {
        renderer = std::make_shared<CGdiRenderer>(width, height);
        ASSERT_FALSE(renderer->initialize(nullptr));
        stage.setRenderer(renderer);
    }

    LayerSetPtr addImage(const std::string& id, int width, int height, std::uint32_t argb)
    {
        std::shared_ptr<ILayer> image = renderer->createLayer();
        image->setSurface(solid(width, height, argb));
        auto layer = std::make_shared<CVelmoraLayer>(renderer, image);
        stage.addLayer(id, layer);
        return layer;
    }

    // Draws whenever the detector asks, as the window does; true when it asked.
    bool frame()
    {
        if (!redraw.needsRedraw(stage))
            return false;
        EXPECT_FALSE(drawStageFrame(*renderer, stage, transform, borders));
        redraw.composed();
        return true;
    }

    std::shared_ptr<CGdiRenderer> renderer;
    CStage stage { nullptr };
    CStageRedraw redraw;
    CStageBorders borders;
    DisplayObjectPtr kept = std::make_shared<CDisplayObject>();
    StageTransform transform;
};

TEST_F(StageFrameTest, EveryChangeIsComposedOnceAndAStaticStageNeverAgain)
{
    struct Case {
        const char* change;
        std::function<void(StageFrameTest&, const LayerSetPtr&)> apply;
    };
    const Case cases[] = {
        { "move", [](StageFrameTest&, const LayerSetPtr& l) { l->setLeft(5); } },
        { "fade", [](StageFrameTest&, const LayerSetPtr& l) { l->setAlpha(0.5f); } },
        { "hide", [](StageFrameTest&, const LayerSetPtr& l) { l->setVisible(false); } },
        { "collapse", [](StageFrameTest&, const LayerSetPtr& l) { l->setXScale(0.0f); } },
        { "fully transparent", [](StageFrameTest&, const LayerSetPtr& l) { l->setAlpha(0.0f); } },
        { "new picture", [](StageFrameTest&, const LayerSetPtr& l) { l->setSurface(solid(8, 8, kBlue)); } },
        // Removing leaves no changed object behind: only the tree itself shows it.
        { "remove and flip",
            [](StageFrameTest& t, const LayerSetPtr&) {
                CVelmoraLayer::LayerMap removed;
                t.stage.removeLayer("a", removed);
                t.stage.flip();
            } },
        { "add and flip",
            [](StageFrameTest& t, const LayerSetPtr&) {
                t.addImage("b", 4, 4, kBlue);
                t.stage.flip();
            } },
        // A new layer nobody can see still changes the tree once, and then never again.
        { "add hidden and flip",
            [](StageFrameTest& t, const LayerSetPtr&) {
                t.addImage("b", 4, 4, kBlue)->setVisible(false);
                t.stage.flip();
            } },
        { "message layer",
            [](StageFrameTest& t, const LayerSetPtr&) {
                t.stage.setNamedObject("msg", std::make_shared<CDisplayObject>());
            } },
        { "forced", [](StageFrameTest& t, const LayerSetPtr&) { t.redraw.forceRedraw(); } },
        // Printed, revealed and cleared text lives below the layers the tree check sees: its
        // characters are made, faded in and dropped without any layer changing.
        { "object made below a page",
            [](StageFrameTest& t, const LayerSetPtr&) { t.kept = std::make_shared<CDisplayObject>(); } },
        { "object below a page fades in",
            [](StageFrameTest& t, const LayerSetPtr&) { t.kept->setAlpha(0.25f); } },
        { "object below a page shown",
            [](StageFrameTest& t, const LayerSetPtr&) { t.kept->setVisible(false); } },
        { "object below a page dropped", [](StageFrameTest& t, const LayerSetPtr&) { t.kept.reset(); } },
    };
    for (const Case& c : cases) {
        stage.reset();
        stage.removeNamedObject("msg");
        LayerSetPtr layer = addImage("a", 8, 8, kRed);
        stage.flip();
        for (int i = 0; i < 3 && frame(); ++i) { }
        ASSERT_FALSE(frame()) << c.change << ": the settled stage still asks to be drawn";
        c.apply(*this, layer);
        EXPECT_TRUE(frame()) << c.change;
        EXPECT_FALSE(frame()) << c.change << ": drawn again without a change";
        EXPECT_FALSE(frame()) << c.change;
    }
}

TEST_F(StageFrameTest, ComposedOnlyOnChangeTheBackBufferMatchesDrawingEveryFrame)
{
    LayerSetPtr layer = addImage("a", 8, 8, kRed);
    stage.flip();
    frame();
    EXPECT_EQ(rgbAt(*renderer, 2, 2), 0xFF0000u);
    CVelmoraLayer::LayerMap removed;
    stage.removeLayer("a", removed);
    stage.flip();
    frame();
    EXPECT_EQ(rgbAt(*renderer, 2, 2), 0u) << "a removed layer stayed on screen";
    addImage("b", 8, 8, kBlue)->setLeft(10);
    stage.flip();
    frame();
    EXPECT_EQ(rgbAt(*renderer, 12, 2), 0x0000FFu);
}

TEST_F(StageFrameTest, ATransitionIsComposedEveryFrame)
{
    addImage("a", 8, 8, kRed);
    stage.flip();
    while (frame()) { }
    stage.beginTransition(CStage::TRANSITION_CROSSFADE, nullptr, -1, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(frame()) << i;
    stage.flip();
    EXPECT_TRUE(frame());
    EXPECT_FALSE(frame());
}

TEST_F(StageFrameTest, LetterboxedStageIsScaledBetweenBlackBars)
{
    // 800 x 600 in 1280 x 720: scale 1.2, bars of 160 on either side.
    useBackBuffer(1280, 720);
    addImage("bg", 800, 600, kRed);
    stage.flip();
    transform = computeStageTransform(1280, 720, 800, 600, false);
    borders.update(*renderer, transform);
    ASSERT_TRUE(frame());
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    for (const Probe& p :
        { Probe { 0, 0, 0 }, Probe { 159, 360, 0 }, Probe { 1120, 360, 0 }, Probe { 1279, 719, 0 } })
        EXPECT_EQ(rgbAt(*renderer, p.x, p.y), p.rgb) << p.x << "," << p.y;
    for (const Probe& p :
        { Probe { 160, 360, 0xFF0000u }, Probe { 640, 0, 0xFF0000u }, Probe { 1119, 719, 0xFF0000u } })
        EXPECT_TRUE(near(rgbAt(*renderer, p.x, p.y), p.rgb))
            << p.x << "," << p.y << ": " << std::hex << rgbAt(*renderer, p.x, p.y);
}

TEST_F(StageFrameTest, SidePictureTilesEachBarFromItsOwnCorner)
{
    useBackBuffer(1280, 720);
    // A 3 x 2 picture: blue with a green pixel at (1, 0) and a half-transparent red one at
    // (2, 1), which shows over the bar's black.
    SurfacePtr picture = solid(3, 2, kBlue, ISurface::PIXEL_A8R8G8B8);
    reinterpret_cast<std::uint32_t*>(picture->getLine(0))[1] = kGreen;
    reinterpret_cast<std::uint32_t*>(picture->getLine(1))[2] = 0x80FF0000u;
    borders.setSidePicture(picture);
    transform = computeStageTransform(1280, 720, 800, 600, false);
    borders.update(*renderer, transform);
    ASSERT_TRUE(frame());
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    for (const Probe& p : { Probe { 0, 0, 0x0000FFu }, Probe { 1, 0, 0x00FF00u }, Probe { 4, 0, 0x00FF00u },
             Probe { 1, 1, 0x0000FFu }, Probe { 1, 2, 0x00FF00u }, Probe { 157, 0, 0x00FF00u },
             Probe { 1121, 0, 0x00FF00u }, Probe { 1120, 0, 0x0000FFu }, Probe { 1122, 0, 0x0000FFu },
             Probe { 2, 1, 0x800000u }, Probe { 1125, 3, 0x800000u } })
        EXPECT_EQ(rgbAt(*renderer, p.x, p.y), p.rgb) << p.x << "," << p.y;
    // The stage itself is not covered (it is empty: cleared black).
    EXPECT_EQ(rgbAt(*renderer, 161, 0), 0u);
}

TEST_F(StageFrameTest, SideCutFillsTheBackBufferWithoutBars)
{
    // 800 x 600 in 1280 x 720 with SideCut: scale 1.6, the top and bottom 120 stage rows cut.
    useBackBuffer(1280, 720);
    addImage("top", 800, 75, kBlue);
    addImage("bottom", 800, 525, kRed)->setTop(75);
    stage.flip();
    transform = computeStageTransform(1280, 720, 800, 600, true);
    borders.setSidePicture(solid(2, 2, kGreen));
    borders.update(*renderer, transform);
    EXPECT_FALSE(borders.hasBars());
    ASSERT_TRUE(frame());
    // Stage row 75 lands at 75 * 1.6 - 120 = 0: the blue band is cut off.
    for (auto [x, y] : { std::pair { 0, 10 }, std::pair { 640, 1 }, std::pair { 1279, 719 } })
        EXPECT_TRUE(near(rgbAt(*renderer, x, y), 0xFF0000u))
            << x << "," << y << ": " << std::hex << rgbAt(*renderer, x, y);
}

TEST_F(StageFrameTest, HitsAreTestedInStagePixelsWhileThePictureIsScaled)
{
    useBackBuffer(1280, 720);
    LayerSetPtr button = addImage("button", 100, 100, kRed);
    int clicks = 0;
    button->setEventHandler(ILayer::EVENT_CLICK, [&clicks] { ++clicks; });
    stage.flip();
    transform = computeStageTransform(1280, 720, 800, 600, false);
    frame();
    // The input hands the stage the mouse in stage pixels: (50, 50) is on the button even
    // though the button shows at (160..279, 0..119) of the back buffer.
    for (float x : { 50.0f, 150.0f }) {
        LayerPointer pointer;
        pointer.mouse = TPointF(x, 50.0f);
        stage.process(pointer);
        pointer.decided = true;
        stage.process(pointer);
        frame();
    }
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(near(rgbAt(*renderer, 161, 1), 0xFF0000u));
}

class CFakeWindow : public IRenderWindow {
public:
    int getClientWidth() const override { return 320; }
    int getClientHeight() const override { return 200; }
    bool isMinimized() const override { return false; }
    void restore() override { }
    void present(ISurface& backBuffer, int, int, int, int) override
    {
        presentedWidth = backBuffer.getWidth();
    }
    int presentedWidth = 0;
};

TEST(RendererTableTest, AWindowGetsTheSoftwareCompositorAtItsClientSize)
{
    for (bool forceSoftware : { false, true }) {
        CFakeWindow window;
        RendererChoice choice = chooseRenderer(defaultRendererBackends(), &window, forceSoftware);
        auto soft = std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer);
        ASSERT_TRUE(soft) << "forced " << forceSoftware << ": got " << choice.name;
        EXPECT_TRUE(choice.software);
        EXPECT_EQ(soft->getWidth(), 320);
        EXPECT_EQ(soft->getHeight(), 200);
        // Its layers draw pictures (the null renderer has none), and a frame reaches the window.
        EXPECT_TRUE(soft->createLayer());
        soft->endFrame();
        EXPECT_EQ(window.presentedWidth, 320);
    }
}

} // namespace
} // namespace velmora
