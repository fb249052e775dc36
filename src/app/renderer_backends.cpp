// The renderer table in preference order; the null renderer keeps a headless run drawable.
#include "app/renderer_backends.h"

#include "render/gl/gpu_renderer.h"
#include "render/null/null_renderer.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {

std::vector<RendererBackend> defaultRendererBackends()
{
    // The GPU compositor first (it asks the window for a GL context), then the software
    // compositor; the null renderer stays last so that a headless run always has one.
    // Both compositors' layers keep a weak reference to them: make_shared is required.
    return {
        { "gl", false, [] { return RendererPtr(std::make_shared<CGpuRenderer>()); } },
        { "soft", true, [] { return RendererPtr(std::make_shared<CGdiRenderer>()); } },
        { "null", true, [] { return RendererPtr(std::make_shared<CNullRenderer>()); } },
    };
}

} // namespace velmora
