// Picks the compositor from the backend table, best first, falling through on failure.
#include "render/renderer.h"

#include "base/log.h"
#include "render/null/null_renderer.h"
#include "render/soft/gdi_renderer.h"

namespace velmora {

std::vector<RendererBackend> defaultRendererBackends()
{
    // The GPU compositor goes in front when it lands. The software compositor draws every
    // window until then; the null renderer stays last so that a headless run always has one.
    // CGdiRenderer's layers keep a weak reference to it: make_shared is required.
    return {
        {"soft", true, [] { return RendererPtr(std::make_shared<CGdiRenderer>()); }},
        {"null", true, [] { return RendererPtr(std::make_shared<CNullRenderer>()); }},
    };
}

RendererChoice chooseRenderer(const std::vector<RendererBackend>& backends, IRenderWindow* window,
                              bool forceSoftware)
{
    for (const RendererBackend& backend : backends) {
        if (forceSoftware && !backend.software)
            continue;
        RendererPtr renderer = backend.create ? backend.create() : nullptr;
        if (!renderer)
            continue;
        if (renderer->initialize(window)) {
            logMessage(LOG_NOTE, "renderer: %s did not start, trying the next", backend.name.c_str());
            continue;
        }
        return {renderer, backend.name, backend.software};
    }
    logMessage(LOG_ERROR, "renderer: no renderer could start");
    return {};
}

}  // namespace velmora
