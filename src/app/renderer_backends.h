// The compiled-in renderer table: only the place that assembles the engine names backends.
#pragma once

#include "render/renderer.h"

#include <vector>

namespace velmora {

// The compiled-in backends, best first.
std::vector<RendererBackend> defaultRendererBackends();

} // namespace velmora
