// CStageModule: the interpreter's stage seam, backed by the real stage.
#pragma once

#include <memory>

#include "script/velmora_modules.h"
#include "stage/stage.h"

namespace velmora {

class CVelmora;

class CStageModule : public IStageModule {
 public:
  CStageModule(CVelmora& velmora, RendererPtr renderer);

  CStage* getStage() override { return &stage_; }

  void advanceTweens(uint32_t now) override;
  bool isTransitionRunning() override;
  void finishTransition() override;
  void process() override;
  // Message display, glyph, hide and backlog belong to the text layers; until those
  // exist a message counts as complete and nothing is shown.
  bool isMessageComplete() override { return true; }
  void completeMessage() override {}
  bool isMessageClearFinished() override { return true; }
  void startTextTweens(bool) override {}
  void showClickGlyph() override {}
  void removeClickGlyph() override {}
  void pauseAnimations() override { stage_.pauseAnimations(); }
  void resumeAnimations() override { stage_.resumeAnimations(); }
  void hideMessageWindow(bool) override {}
  bool openBacklog(const std::string&) override { return false; }
  bool updateBacklog(bool, bool) override { return false; }
  void closeBacklog() override {}
  bool isVideoLayerPlaying(const std::string& layer) override;
  void setAutoModeIndicator(bool) override {}
  void setAvoidCover(const std::string&, bool) override {}
  void resetLayers() override { stage_.reset(); }

 private:
  CVelmora& velmora_;
  CStage stage_;
};

std::unique_ptr<IStageModule> makeStageModule(CVelmora& velmora, RendererPtr renderer);

}  // namespace velmora
