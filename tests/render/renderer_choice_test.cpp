// The renderer choice: preference order, fall-through on failure, forced software.
#include "app/renderer_backends.h"
#include "render/null/null_renderer.h"
#include "render/render_window.h"
#include "render/renderer.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Window double whose client size reads 0 x 0 while minimised; restore clears the flag, which
// brings back the stored size, and present does nothing.
class CFakeWindow : public IRenderWindow {
public:
    CFakeWindow(int width, int height, bool minimized)
        : width_(width)
        , height_(height)
        , minimized_(minimized)
    {
    }
    int getClientWidth() const override { return minimized_ ? 0 : width_; }
    int getClientHeight() const override { return minimized_ ? 0 : height_; }
    bool isMinimized() const override { return minimized_; }
    void restore() override { minimized_ = false; }
    void present(ISurface&, int, int, int, int) override { }

private:
    int width_, height_;
    bool minimized_;
};

// A backend whose initialize fails or succeeds as told.
class CStubRenderer : public CNullRenderer {
public:
    explicit CStubRenderer(bool fails)
        : fails_(fails)
    {
    }
    // true reports failure: a failing stub never reaches the null renderer, and a working one
    // starts it on the window.
    bool initialize(IRenderWindow* window) override { return fails_ || CNullRenderer::initialize(window); }

private:
    bool fails_;
};

RendererBackend backend(const char* name, bool software, bool fails)
{
    // The factory makes a new stub on each call, so every choice starts a fresh renderer.
    return { name, software, [fails] { return RendererPtr(std::make_shared<CStubRenderer>(fails)); } };
}

TEST(RendererChoiceTest, FirstBackendThatStartsWins)
{
    // chosen is the expected name, empty when no backend starts, in which case software is false
    // and no renderer is returned; forced software skips backends not marked software, so a table
    // without one yields nothing.
    const struct {
        const char* name;
        std::vector<RendererBackend> backends;
        bool forceSoftware;
        std::string chosen;
        bool software;
    } cases[] = {
        { "gpu first", { backend("gl", false, false), backend("soft", true, false) }, false, "gl", false },
        { "gpu fails", { backend("gl", false, true), backend("soft", true, false) }, false, "soft", true },
        { "forced software", { backend("gl", false, false), backend("soft", true, false) }, true, "soft",
            true },
        { "nothing starts", { backend("gl", false, true), backend("soft", true, true) }, false, "", false },
        { "forced, no software", { backend("gl", false, false) }, true, "", false },
    };
    for (const auto& c : cases) {
        CFakeWindow window(640, 480, false);
        RendererChoice choice = chooseRenderer(c.backends, &window, c.forceSoftware);
        EXPECT_EQ(choice.name, c.chosen) << c.name;
        EXPECT_EQ(choice.software, c.software) << c.name;
        EXPECT_EQ(bool(choice.renderer), !c.chosen.empty()) << c.name;
    }
}

TEST(RendererChoiceTest, MinimisedWindowIsRestoredBeforeGivingUp)
{
    CNullRenderer renderer;
    CFakeWindow minimised(320, 200, true);
    // Initialising on a minimised window succeeds with the stored 320 x 200, which the fake
    // reports only after restore; a window that is not minimised yet 0 x 0 fails.
    EXPECT_FALSE(renderer.initialize(&minimised));
    EXPECT_EQ(renderer.getWidth(), 320);
    EXPECT_EQ(renderer.getHeight(), 200);
    CFakeWindow empty(0, 0, false);
    EXPECT_TRUE(renderer.initialize(&empty));
}

TEST(RendererChoiceTest, DefaultTableAlwaysGivesAHeadlessRenderer)
{
    // Forced software with no window must still give a renderer that makes surfaces and captures
    // an X8R8G8B8 screen of its own width.
    RendererChoice choice = chooseRenderer(defaultRendererBackends(), nullptr, true);
    ASSERT_TRUE(choice.renderer);
    SurfacePtr surface = choice.renderer->createSurface();
    ASSERT_TRUE(surface);
    CSurface screen;
    EXPECT_FALSE(choice.renderer->captureScreen(screen));
    EXPECT_EQ(screen.getPixelBits(), ISurface::PIXEL_X8R8G8B8);
    EXPECT_EQ(screen.getWidth(), choice.renderer->getWidth());
}

} // namespace
} // namespace velmora
