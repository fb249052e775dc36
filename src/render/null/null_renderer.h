// A renderer that draws nothing: headless runs and tests get memory surfaces and a blank screen.
#pragma once

#include "render/renderer.h"

#include <mutex>

namespace velmora {

class CNullRenderer : public IGraphicsRenderer {
public:
    // The back-buffer size when no window is given (headless runs).
    CNullRenderer(int width = 800, int height = 600)
        : width_(width)
        , height_(height)
    {
    }

    bool initialize(IRenderWindow* window) override;
    int beginFrame() override { return 0; }
    void endFrame() override { }
    void clear() override { }
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    SurfacePtr getRenderTarget() const override { return target_; }
    void setRenderTarget(SurfacePtr target) override { target_ = std::move(target); }
    bool captureScreen(ISurface& surface) override;
    int getTargetMode() const override { return targetMode_; }
    void setTargetMode(int mode) override { targetMode_ = mode; }
    // Image layers that keep their state and draw nothing: headless runs build the same
    // layer tree a window would.
    std::shared_ptr<ILayer> createLayer() override;
    SurfacePtr createSurface() override;

private:
    int width_;
    int height_;
    SurfacePtr target_;
    int targetMode_ = 0;
};

} // namespace velmora
