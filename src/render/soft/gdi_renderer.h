// CGdiRenderer: the software compositor's renderer, a memory back buffer shown through the window.
#pragma once

#include "base/geometry.h"
#include "render/renderer.h"
#include "render/soft_blend.h"

#include <memory>
#include <vector>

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
    // A back buffer of its own size instead of the window's client size (the window scales
    // the picture itself). Error flag.
    bool resizeBackBuffer(int width, int height);
    // Copies a rectangle of the back buffer (right and bottom inclusive, clipped to it) to
    // the same place of the window; what the main window does when it must repaint.
    void repaint(int left, int top, int right, int bottom);

    // One blend of a prepared picture into the back buffer.
    struct BackBufferDraw {
        SurfacePtr source;
        TRectI area; // the back-buffer pixels it covers, inside the back buffer
        int sourceX = 0;
        int sourceY = 0;
        SoftBlendParams params;
        bool copy = false; // the first layer into a back buffer still to be cleared
        bool clearFirst = false; // with copy: the picture does not cover the whole buffer
        bool changed = false; // its picture's pixels may have changed in place since the last frame

        // Blends the same pixels at the same place as other, the last frame's draw.
        bool sameAs(const BackBufferDraw& other) const;
    };

    // Partial composing: a frame that clears the back buffer records its blends instead of
    // doing them; endFrame composes only the union of the rectangles whose blends differ
    // from the last frame's (old and new places), or everything when that is large, and
    // shows only that part. The picture equals a full compose bit for bit.
    void setPartialComposing(bool on);
    bool isRecording() const { return recording_; }
    void recordDraw(BackBufferDraw draw) { draws_.push_back(std::move(draw)); }
    // Something was drawn into another target while recording: pictures made there may have
    // changed in place, so this frame is composed whole.
    void noteOffscreenDraw()
    {
        if (recording_)
            wholeFrame_ = true;
    }
    // The next recorded frame is composed whole (a new window, an exposure, a video).
    void invalidate() { wholeFrame_ = true; }
    // What the last endFrame composed and showed; empty when nothing changed.
    const TRectI& getComposedArea() const { return composed_; }

private:
    bool makeBackBuffer(int width, int height);
    void composeRecorded();

    IRenderWindow* window_ = nullptr;
    SurfacePtr backBuffer_;
    SurfacePtr target_;
    int width_ = 0;
    int height_ = 0;
    int targetMode_ = 0;
    bool partial_ = false;
    bool recording_ = false;
    bool wholeFrame_ = true;
    std::vector<BackBufferDraw> draws_;
    std::vector<BackBufferDraw> lastDraws_;
    TRectI composed_;
};

} // namespace velmora
