// The software renderer: back buffer, render targets, target mode, capture and present.
#include "render/soft/gdi_renderer.h"

#include "base/log.h"
#include "render/render_window.h"
#include "render/soft/soft_layer.h"

#include <algorithm>
#include <cstring>

namespace velmora {

CGdiRenderer::CGdiRenderer(int width, int height)
    : width_(width)
    , height_(height)
{
}

// Error flag. The new buffer replaces backBuffer_ and the stored size only on success; a failure
// leaves both as they were.
bool CGdiRenderer::makeBackBuffer(int width, int height)
{
    auto buffer = std::make_shared<CSurface>();
    if (buffer->create(width, height, ISurface::PIXEL_X8R8G8B8, ISurface::FLAG_RENDER_TARGET)) {
        logMessage(LOG_ERROR, "soft renderer: cannot make a %dx%d back buffer", width, height);
        return true;
    }
    backBuffer_ = std::move(buffer);
    width_ = width;
    height_ = height;
    return false;
}

// Drops the old buffer and target first. Without a window the stored size is used, and a zero or
// negative side fails; with a window, its client area is used.
bool CGdiRenderer::initialize(IRenderWindow* window)
{
    backBuffer_.reset();
    target_.reset();
    window_ = window;
    if (!window)
        return width_ <= 0 || height_ <= 0 || makeBackBuffer(width_, height_);
    if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0) {
        if (window->isMinimized())
            window->restore();
        if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0)
            return true;
    }
    return makeBackBuffer(window->getClientWidth(), window->getClientHeight());
}

// Forces the next recorded frame to be composed whole, since the recorded areas of the last frame
// belong to the old buffer.
bool CGdiRenderer::resizeBackBuffer(int width, int height)
{
    if (width <= 0 || height <= 0 || makeBackBuffer(width, height))
        return true;
    wholeFrame_ = true;
    return false;
}

// A recorded frame is composed here, and only its changed rectangle is presented; a zero-width
// composed_ presents nothing. Otherwise the whole buffer is presented.
void CGdiRenderer::endFrame()
{
    if (recording_) {
        recording_ = false;
        composeRecorded();
        if (window_ && backBuffer_ && composed_.getWidth() > 0)
            window_->present(*backBuffer_, composed_.getLeft(), composed_.getTop(), composed_.getRight(),
                composed_.getBottom());
        return;
    }
    composed_ = TRectI(0, 0, width_, height_);
    if (window_ && backBuffer_)
        window_->present(*backBuffer_, 0, 0, width_ - 1, height_ - 1);
}

// The source is compared as a pointer, not by its pixels, so only the changed flag can mark a draw
// whose source contents differ.
bool CGdiRenderer::BackBufferDraw::sameAs(const BackBufferDraw& other) const
{
    return !changed && source == other.source && area == other.area && sourceX == other.sourceX
        && sourceY == other.sourceY && copy == other.copy && clearFirst == other.clearFirst
        && params.targetAlpha == other.params.targetAlpha && params.layerMode == other.params.layerMode
        && params.sourceAlpha == other.params.sourceAlpha && params.alpha == other.params.alpha
        && params.colorKey == other.params.colorKey;
}

// Both draw lists are dropped, and the next frame is composed whole because there is no earlier
// frame to compare with.
void CGdiRenderer::setPartialComposing(bool on)
{
    partial_ = on;
    recording_ = false;
    wholeFrame_ = true;
    draws_.clear();
    lastDraws_.clear();
}

namespace {

// Bounds as left, top, right, bottom (inclusive); empty while right < left.
struct Bounds {
    // Starts empty, since right -1 is below left 0.
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;

    bool empty() const { return right < left || bottom < top; }
    // Grows to the smallest box holding both, ignoring rectangles with no area. A box 0,0..9,9
    // plus a 5 x 5 rectangle at 20,20 gives 0,0..24,24.
    void add(const TRectI& r)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;
        if (empty()) {
            left = r.getLeft();
            top = r.getTop();
            right = r.getRight();
            bottom = r.getBottom();
            return;
        }
        left = std::min(left, r.getLeft());
        top = std::min(top, r.getTop());
        right = std::max(right, r.getRight());
        bottom = std::max(bottom, r.getBottom());
    }
    // 64-bit, so the doubled area compared in composeRecorded does not overflow int for large
    // buffers.
    std::int64_t area() const { return empty() ? 0 : std::int64_t(right - left + 1) * (bottom - top + 1); }
};

// Returns an empty TRectI when there is no overlap; otherwise the result is built as left, top,
// width, height.
TRectI intersect(const TRectI& a, const Bounds& b)
{
    int left = std::max(a.getLeft(), b.left);
    int top = std::max(a.getTop(), b.top);
    int right = std::min(a.getRight(), b.right);
    int bottom = std::min(a.getBottom(), b.bottom);
    if (right < left || bottom < top)
        return TRectI();
    return TRectI(left, top, right - left + 1, bottom - top + 1);
}

} // namespace

void CGdiRenderer::composeRecorded()
{
    // A pixel outside every changed blend's old and new place is covered by the same blends
    // in the same order as last frame, so it keeps its value; inside, it is composed anew.
    Bounds dirty;
    bool whole = wholeFrame_;
    if (!whole) {
        // Draws are paired by index. An inserted or removed draw shifts every later pair, and each
        // pair that then differs adds its areas.
        const std::size_t common = std::min(draws_.size(), lastDraws_.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!draws_[i].sameAs(lastDraws_[i])) {
                dirty.add(draws_[i].area);
                dirty.add(lastDraws_[i].area);
            }
        }
        for (std::size_t i = common; i < draws_.size(); ++i)
            dirty.add(draws_[i].area);
        for (std::size_t i = common; i < lastDraws_.size(); ++i)
            dirty.add(lastDraws_[i].area);
        // Copies are replayed unclipped below, so any copy forces a whole frame.
        for (const BackBufferDraw& draw : draws_)
            whole = whole || draw.copy;
        // Past half the buffer one pass over everything costs no more than the bookkeeping.
        whole = whole || dirty.area() * 2 > std::int64_t(width_) * height_;
    }
    // For the half rule, 800 x 600 is 480000 pixels. A 400 x 400 dirty box doubles to 320000,
    // which is not more, so the frame stays partial.
    if (whole)
        dirty = Bounds { 0, 0, width_ - 1, height_ - 1 };
    // The frame just recorded becomes the reference for the next one.
    wholeFrame_ = false;
    lastDraws_.swap(draws_);
    draws_.clear();
    // With nothing dirty, composed_ is empty and endFrame presents nothing.
    if (dirty.empty() || !backBuffer_) {
        composed_ = TRectI();
        return;
    }
    composed_ = TRectI(dirty.left, dirty.top, dirty.right - dirty.left + 1, dirty.bottom - dirty.top + 1);
    ISurface& target = *backBuffer_;
    target.lock();
    if (whole) {
        target.clear();
    } else {
        // Only the dirty box is zeroed, at 4 bytes per pixel per row, before the blends rebuild
        // it.
        for (int y = dirty.top; y <= dirty.bottom; ++y)
            std::memset(
                target.getLine(y) + std::size_t(dirty.left) * 4, 0, std::size_t(composed_.getWidth()) * 4);
    }
    for (const BackBufferDraw& draw : lastDraws_) {
        if (draw.copy) {
            // Only in a whole frame: as drawn into a back buffer still to be cleared.
            if (draw.clearFirst)
                target.clear();
            copyBlock(target, draw.area.getLeft(), draw.area.getTop(), *draw.source, draw.sourceX,
                draw.sourceY, draw.area.getWidth(), draw.area.getHeight(), draw.params.sourceAlpha);
            continue;
        }
        // Blends are clipped to the dirty box, and the source offset moves by the same amount: an
        // area starting at x 100, clipped to x 150, reads from sourceX + 50.
        const TRectI part = intersect(draw.area, dirty);
        if (part.getWidth() <= 0 || part.getHeight() <= 0 || draw.params.alpha <= 0)
            continue;
        blendBlock(target, part.getLeft(), part.getTop(), *draw.source,
            draw.sourceX + (part.getLeft() - draw.area.getLeft()),
            draw.sourceY + (part.getTop() - draw.area.getTop()), part.getWidth(), part.getHeight(),
            draw.params);
    }
}

// Presents part of the current back buffer again, clamped to the buffer, without composing
// anything.
void CGdiRenderer::repaint(int left, int top, int right, int bottom)
{
    if (!window_ || !backBuffer_)
        return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_ - 1);
    bottom = std::min(bottom, height_ - 1);
    if (left <= right && top <= bottom)
        window_->present(*backBuffer_, left, top, right, bottom);
}

ISurface* CGdiRenderer::getCurrentTarget() const
{
    return target_ ? target_.get() : backBuffer_.get();
}

// In partial mode with the back buffer as target, this starts recording and leaves the pixels as
// they are; composeRecorded clears what it redraws.
void CGdiRenderer::clear()
{
    if (partial_ && !target_ && backBuffer_) {
        // The frame starts: its blends are recorded and composed at its end.
        recording_ = true;
        draws_.clear();
        return;
    }
    if (ISurface* target = getCurrentTarget()) {
        target->lock();
        target->clear();
    }
}

// Error flag; a null row pointer also fails, leaving the surface partly copied.
bool CGdiRenderer::captureScreen(ISurface& surface)
{
    if (!backBuffer_ || surface.create(width_, height_, ISurface::PIXEL_X8R8G8B8, 0))
        return true;
    surface.lock();
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* to = surface.getLine(y);
        const std::uint8_t* from = backBuffer_->getLine(y);
        if (!to || !from)
            return true;
        std::memcpy(to, from, std::size_t(width_) * 4);
    }
    return false;
}

// The layer gets only a weak reference, so it does not keep the renderer alive.
std::shared_ptr<ILayer> CGdiRenderer::createLayer()
{
    return std::make_shared<CLayer>(weak_from_this());
}

// Only allocates a new surface and touches no renderer state.
SurfacePtr CGdiRenderer::createSurface()
{
    return std::make_shared<CSurface>();
}

} // namespace velmora
