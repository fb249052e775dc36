// The renderer table in preference order; the null renderer keeps a headless run drawable.
#include "app/renderer_backends.h"

#include "render/null/null_renderer.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {

std::vector<RendererBackend> defaultRendererBackends()
{
    // The GPU compositor goes in front when it lands. The software compositor draws every
    // window until then; the null renderer stays last so that a headless run always has one.
    // CGdiRenderer's layers keep a weak reference to it: make_shared is required.
    return {
        { "soft", true, [] { return RendererPtr(std::make_shared<CGdiRenderer>()); } },
        { "null", true, [] { return RendererPtr(std::make_shared<CNullRenderer>()); } },
    };
}

} // namespace velmora
