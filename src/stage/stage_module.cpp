// The interpreter's stage seam: tweens, the process pass with the frame's pointer, pauses.
#include "stage/stage_module.h"

#include "input/key_codes.h"
#include "script/velmora.h"
#include "stage/tween_table.h"

namespace velmora {

CStageModule::CStageModule(CVelmora& velmora, RendererPtr renderer)
    : velmora_(velmora), stage_(std::move(renderer)) {}

void CStageModule::advanceTweens(uint32_t now) {
  stage_.getAnimationClock()->setFrameTime(now);
  updateTweens(now);
}

bool CStageModule::isTransitionRunning() {
  return stage_.getTransitionState() != CStage::TRANSITION_NONE;
}

void CStageModule::finishTransition() {
  // Finishing the trans tween runs its end processing: the flip and the status restore.
  const std::int32_t tween = stage_.getTagState().transitionTween;
  if (tween >= 0 && hasTween(tween)) finishTween(tween);
  if (isTransitionRunning()) stage_.flip();
}

void CStageModule::process() {
  CVelmoraInput& input = velmora_.getInput();
  LayerPointer pointer;
  const CInputBase::FloatPoint mouse = input.getMousePoint();
  pointer.mouse = TPointF(mouse.x, mouse.y);
  pointer.decided = input.isDecide(KEY_LBUTTON);
  pointer.down = input.isDown(KEY_LBUTTON);
  pointer.downEdge = input.isDownEdge(KEY_LBUTTON);
  stage_.process(pointer);
}

bool CStageModule::isVideoLayerPlaying(const std::string& layer) {
  auto found = std::dynamic_pointer_cast<CVelmoraLayer>(stage_.findTreeLayer(layer));
  return found && found->isVideoPlaying();
}

std::unique_ptr<IStageModule> makeStageModule(CVelmora& velmora, RendererPtr renderer) {
  return std::make_unique<CStageModule>(velmora, std::move(renderer));
}

}  // namespace velmora
