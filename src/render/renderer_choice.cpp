// Picks the compositor from a backend table, best first, falling through on failure.
#include "base/log.h"
#include "render/renderer.h"

namespace velmora {

RendererChoice chooseRenderer(
    const std::vector<RendererBackend>& backends, IRenderWindow* window, bool forceSoftware)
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
        return { renderer, backend.name, backend.software };
    }
    logMessage(LOG_ERROR, "renderer: no renderer could start");
    return {};
}

} // namespace velmora
