// Named layers faded in and out over a second: the hide and backlog sets and the
// auto-mode indicator use them.
#pragma once

#include <string>

namespace velmora {

class CStage;

// Shows the layer `id` and fades its alpha from 0 to its fade-in target. An id that names
// no layer, or not a script layer, is left alone.
void fadeInLayer(CStage& stage, const std::string& id);
// Fades the layer's alpha from where it is to 0; its visibility is not changed.
void fadeOutLayer(CStage& stage, const std::string& id);

} // namespace velmora
