// The `var` queries about the layer tree, answered by the stage that owns it.
#pragma once

namespace velmora {

class CStage;
class CVarLibrary;

// get_layer_info, screen_width and screen_height; the stage must outlive the library's use.
void registerLayerQueries(CVarLibrary& library, CStage& stage);

} // namespace velmora
