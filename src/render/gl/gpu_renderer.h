// CGpuRenderer: the compositor over OpenGL 3.3 core. Each picture element is one quad drawn
// with one shader variant (blend family, mask kind, negative, greyscale, colour multiply)
// into a window-sized framebuffer object, which endFrame shows in the window.
#pragma once

#include "render/gl/gl_context.h"
#include "render/gl/gpu_device.h"
#include "render/renderer.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

class CGpuLayer;
class CGpuSurface;

// A picture beside the stage in the window (a side bar), drawn 1:1 at x, y of the drawable.
struct GpuBarPicture {
    int x = 0;
    int y = 0;
    SurfacePtr picture; // PIXEL_X8R8G8B8 with CPU rows
};

// One quad's shading: what picks the shader variant and the blend state.
struct GpuDrawParams {
    int family = 0; // 0 normal/add, 1 screen, 2 multiply (blended by GL); 3..6 read the target
    int maskKind = 0; // 0 none, 1 alpha mask, 2 rule transition
    bool negative = false;
    bool grayscale = false;
    bool multiply = false;
};

class CGpuRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGpuRenderer> {
public:
    // Without a context, initialize asks its window (an IGlWindow) for one; width and
    // height are the back buffer's size when initialize gets no window.
    explicit CGpuRenderer(GlContextPtr context = nullptr, int width = 800, int height = 600);
    ~CGpuRenderer() override;

    bool initialize(IRenderWindow* window) override;
    int beginFrame() override;
    void endFrame() override;
    void clear() override;
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    SurfacePtr getRenderTarget() const override { return target_; }
    void setRenderTarget(SurfacePtr target) override;
    bool captureScreen(ISurface& surface) override;
    int getTargetMode() const override { return targetMode_; }
    void setTargetMode(int mode) override { targetMode_ = mode; }
    std::shared_ptr<ILayer> createLayer() override;
    SurfacePtr createSurface() override;

    // The window-sized framebuffer every frame is composed into.
    std::shared_ptr<CGpuSurface> getBackBuffer() const { return backBuffer_; }
    // The back buffer takes its own size (the window scales the picture). Error flag.
    bool resizeBackBuffer(int width, int height);
    // Where endFrame puts the back buffer in the window's drawable (bars stay black); the
    // whole drawable when never set.
    void setPresentRect(int x, int y, int width, int height);
    // Pictures drawn beside the stage on every present (the window's side bars); they keep
    // their CPU rows, so they survive a lost context. Replaces the previous ones.
    void setBarPictures(std::vector<GpuBarPicture> bars);
    // Shows the last frame in the window again without composing. Error flag.
    bool presentAgain();
    // Reads the window's drawable as it was last shown, PIXEL_X8R8G8B8. Error flag.
    bool captureWindow(ISurface& picture);

    // The driver's name for itself (GL_RENDERER).
    const std::string& getDeviceName() const { return deviceName_; }

    // Asks the driver once whether the context was reset (where it can tell) and returns
    // whether the context is lost; the next beginFrame then makes a new one, sends every
    // image again from its CPU copy and re-creates the render targets for the stage to
    // redraw. While no new context can be made, frames are skipped and it is tried again.
    bool pollContextLoss();
    bool isContextLost() const { return lost_; }
    // Whether the context tells of a reset (robustness with lose-context-on-reset).
    bool hasResetNotification() const { return robust_; }
    // How many times a new context took the place of a lost one.
    int getContextRecoveries() const { return recoveries_; }
    // For tests: acts as if the driver had reported a reset.
    void loseContextForTest();
    // The last finished frame's costs, and the shader variants compiled so far.
    const GpuFrameStats& getLastFrameStats() const { return lastFrame_; }
    int getCompiledVariants() const { return int(programs_.size()); }
    const std::shared_ptr<CGpuDevice>& getDevice() const { return device_; }

    // For CGpuLayer: inside a begun frame, the target drawn into now.
    bool isDrawing() const { return drawing_; }
    CGpuSurface* getCurrentTarget() const;
    // Draws one quad: corners in target pixels, texture coordinates into source; mask may
    // be null. Error flag (no shader for the variant).
    struct Quad {
        float x[4];
        float y[4];
        float u[4];
        float v[4];
    };
    bool drawQuad(const Quad& quad, CGpuSurface& source, CGpuSurface* mask, int layerMode, float alpha,
        float vague, float step, std::uint32_t colorMultiply, const GpuDrawParams& params);

private:
    struct Bar {
        GpuBarPicture bar;
        unsigned texture = 0;
        unsigned framebuffer = 0;
        std::uint64_t generation = 0;
    };

    // Error flag, the reason noted for the start line. Everything a new context needs.
    bool setUpContext();
    // Error flag: still lost.
    bool recoverContext();
    void noteLoss(const char* how);
    void drawBars(int drawableHeight);
    void releaseBars();
    unsigned program(const GpuDrawParams& params);
    bool compile(const GpuDrawParams& params, unsigned& program);
    void bindTarget();
    // The window's picture drawn into the drawable's back buffer, not yet shown. Error flag:
    // there is no window to draw.
    bool drawWindowPicture();
    void present();
    void releaseGl();

    GlContextPtr context_;
    std::shared_ptr<CGpuDevice> device_;
    std::shared_ptr<CGpuSurface> backBuffer_;
    SurfacePtr target_;
    int width_;
    int height_;
    int targetMode_ = 0;
    bool drawing_ = false;
    bool lost_ = false;
    bool robust_ = false;
    bool recoveryFailureLogged_ = false;
    int recoveries_ = 0;
    std::vector<Bar> bars_;
    // Every layer made here: after a lost context, those showing a render target are marked
    // changed so that the stage draws them again.
    std::mutex layersMutex_;
    std::vector<std::weak_ptr<CGpuLayer>> layers_;
    unsigned vertexArray_ = 0;
    unsigned vertexBuffer_ = 0;
    std::map<int, unsigned> programs_; // by variant key
    std::string deviceName_;
    std::string failure_; // why the last variant did not compile
    GpuFrameStats lastFrame_;
    int presentX_ = 0;
    int presentY_ = 0;
    int presentWidth_ = 0;
    int presentHeight_ = 0;
};

} // namespace velmora
