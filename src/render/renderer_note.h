// What a renderer backend says about its start, for the renderer choice's one log line.
#pragma once

#include <string>

namespace velmora {

// Called by a backend inside initialize: why it failed, or what it runs on. The renderer
// choice puts it in the line it logs for that backend, so each backend costs one line.
void noteRendererStart(const std::string& detail);

} // namespace velmora
