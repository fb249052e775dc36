// Registration of the layer tags: layers, events, tweens, pixels, transitions, screenshots.
#pragma once

namespace velmora {

class CStage;
class CVelmora;

// Registers every tag of the layer domain with the interpreter.
void registerLayerTags(CVelmora& velmora, CStage& stage);

} // namespace velmora
