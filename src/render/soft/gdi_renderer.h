// CGdiRenderer: the software compositor's renderer, a memory back buffer shown through the window.
#pragma once

#include <memory>

#include "render/renderer.h"

namespace velmora {

class CGdiRenderer : public IGraphicsRenderer, public std::enable_shared_from_this<CGdiRenderer> {
public:
    // The back-buffer size used when initialize gets no window (headless runs, tests).
    explicit CGdiRenderer(int width = 800, int height = 600);

    // With a window, the back buffer takes its client size; make it through
    // std::make_shared, since its layers keep a weak reference to it.
    bool initialize(IRenderWindow* window) override;
    int beginFrame() override { return 0; }
    // Shows the whole back buffer in the window.
    void endFrame() override;
    void clear() override;
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    SurfacePtr getRenderTarget() const override { return target_; }
    void setRenderTarget(SurfacePtr target) override { target_ = std::move(target); }
    bool captureScreen(ISurface& surface) override;
    int getTargetMode() const override { return targetMode_; }
    void setTargetMode(int mode) override { targetMode_ = mode; }
    std::shared_ptr<ILayer> createLayer() override;
    SurfacePtr createSurface() override;

    // Where layers draw now: the render target, or the back buffer when none is set;
    // null before a successful initialize.
    ISurface* getCurrentTarget() const;
    const SurfacePtr& getBackBuffer() const { return backBuffer_; }
    // Copies a rectangle of the back buffer (right and bottom inclusive, clipped to it) to
    // the same place of the window; what the main window does when it must repaint.
    void repaint(int left, int top, int right, int bottom);

private:
    bool makeBackBuffer(int width, int height);

    IRenderWindow* window_ = nullptr;
    SurfacePtr backBuffer_;
    SurfacePtr target_;
    int width_ = 0;
    int height_ = 0;
    int targetMode_ = 0;
};

}  // namespace velmora
