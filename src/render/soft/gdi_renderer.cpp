// The software renderer: back buffer, render targets, target mode, capture and present.
#include "render/soft/gdi_renderer.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "render/render_window.h"
#include "render/soft/soft_layer.h"

namespace velmora {

CGdiRenderer::CGdiRenderer(int width, int height) : width_(width), height_(height) {}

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

void CGdiRenderer::endFrame()
{
    if (window_ && backBuffer_)
        window_->present(*backBuffer_, 0, 0, width_ - 1, height_ - 1);
}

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

void CGdiRenderer::clear()
{
    if (ISurface* target = getCurrentTarget()) {
        target->lock();
        target->clear();
    }
}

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

std::shared_ptr<ILayer> CGdiRenderer::createLayer()
{
    return std::make_shared<CLayer>(weak_from_this());
}

SurfacePtr CGdiRenderer::createSurface()
{
    return std::make_shared<CSurface>();
}

}  // namespace velmora
