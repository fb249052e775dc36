// The renderer interface every compositor implements, and the renderer choice.
#pragma once

#include "render/surface.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ILayer;
class IRenderWindow;

class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;

    // Error flag. Binds to the window's client area; an empty client area of a minimised
    // window is restored first, and still empty fails.
    virtual bool initialize(IRenderWindow* window) = 0;
    // 0 = the frame is begun; otherwise drawing and endFrame have no visible effect.
    virtual int beginFrame() = 0;
    virtual void endFrame() = 0;
    // Clears the current target to transparent black.
    virtual void clear() = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    // Null = the back buffer.
    virtual SurfacePtr getRenderTarget() const = 0;
    // The surface must carry ISurface::FLAG_RENDER_TARGET; null selects the back buffer.
    virtual void setRenderTarget(SurfacePtr target) = 0;
    // Error flag. Re-creates the surface as back-buffer size, PIXEL_X8R8G8B8, and copies it.
    virtual bool captureScreen(ISurface& surface) = 0;
    // 1 = the current target is still to be cleared by the first image layer drawn.
    virtual int getTargetMode() const = 0;
    virtual void setTargetMode(int mode) = 0;
    virtual std::shared_ptr<ILayer> createLayer() = 0;
    // Thread-safe: the surface manager's loading thread creates surfaces too.
    virtual SurfacePtr createSurface() = 0;
};

using RendererPtr = std::shared_ptr<IGraphicsRenderer>;

// One entry of the renderer table, in preference order.
struct RendererBackend {
    std::string name;
    bool software = false; // may be used when the software compositor is forced
    std::function<RendererPtr()> create;
};

struct RendererChoice {
    RendererPtr renderer; // null when no backend started
    std::string name;
    bool software = false; // the stage renders in software (window sizing rules depend on it)
};

// Tries the backends in order and keeps the first whose initialize succeeds; with
// forceSoftware (the `fsr` switch or ini.ForceSoftwareRender) only software ones.
RendererChoice chooseRenderer(
    const std::vector<RendererBackend>& backends, IRenderWindow* window, bool forceSoftware);

} // namespace velmora
