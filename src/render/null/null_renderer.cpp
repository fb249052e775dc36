// The do-nothing renderer: sizes come from the window or the constructor.
#include "render/null/null_renderer.h"

#include "render/render_window.h"
#include "stage/image_layer.h"

namespace velmora {

bool CNullRenderer::initialize(IRenderWindow* window)
{
    if (!window)
        return false;
    if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0) {
        if (window->isMinimized())
            window->restore();
        if (window->getClientWidth() <= 0 || window->getClientHeight() <= 0)
            return true;
    }
    width_ = window->getClientWidth();
    height_ = window->getClientHeight();
    return false;
}

bool CNullRenderer::captureScreen(ISurface& surface)
{
    // A blank (opaque black) picture of the screen's size.
    return surface.create(width_, height_, ISurface::PIXEL_X8R8G8B8, 0);
}

std::shared_ptr<ILayer> CNullRenderer::createLayer()
{
    return std::make_shared<CImageLayer>();
}

SurfacePtr CNullRenderer::createSurface()
{
    return std::make_shared<CSurface>();
}

} // namespace velmora
