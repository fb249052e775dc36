// Picks the compositor from a backend table, best first, falling through on failure.
#include "base/log.h"
#include "render/renderer.h"
#include "render/renderer_note.h"

namespace velmora {
namespace {

// Renderers start on the thread that makes the window.
thread_local std::string startDetail;

} // namespace

// Stores the detail for the backend now starting. It is thread_local, so a start on another thread
// cannot overwrite it.
void noteRendererStart(const std::string& detail)
{
    startDetail = detail;
}

RendererChoice chooseRenderer(
    const std::vector<RendererBackend>& backends, IRenderWindow* window, bool forceSoftware)
{
    for (const RendererBackend& backend : backends) {
        if (forceSoftware && !backend.software)
            continue;
        // A backend with no factory, or whose factory returns null, is skipped without a log line.
        RendererPtr renderer = backend.create ? backend.create() : nullptr;
        if (!renderer)
            continue;
        // Cleared before each initialize, so one backend's detail never shows up in the next
        // backend's line.
        startDetail.clear();
        if (renderer->initialize(window)) {
            if (startDetail.empty())
                logMessage(LOG_NOTE, "renderer: %s did not start, trying the next", backend.name.c_str());
            else
                logMessage(LOG_NOTE, "renderer: %s did not start (%s), trying the next", backend.name.c_str(),
                    startDetail.c_str());
            continue;
        }
        if (startDetail.empty())
            logMessage(LOG_NOTE, "renderer: %s", backend.name.c_str());
        else
            logMessage(LOG_NOTE, "renderer: %s (%s)", backend.name.c_str(), startDetail.c_str());
        // The first backend that starts wins, and later ones are never created.
        return { renderer, backend.name, backend.software };
    }
    logMessage(LOG_ERROR, "renderer: no renderer could start");
    // An empty choice: null renderer, empty name, software false.
    return {};
}

} // namespace velmora
