// The stage module's message operations: reveal, completion, clearing, hiding, and the engine reset.
#include "stage/font_back_ends.h"
#include "render/image_loaders.h"
#include "script/velmora.h"
#include "stage/stage_module.h"
#include "storage/pack_file.h"

namespace velmora {
namespace {

std::shared_ptr<CTextLayer> makeMessageTextLayer(const RendererPtr& renderer, std::int32_t encoding) {
  auto files = std::make_shared<CVelmoraPackFileFactory>();
  auto fonts =
      std::make_shared<CFontRenderer>(makeFontBackEnds(files, createStageImageLoaders(files)), renderer);
  auto layer = std::make_shared<CTextLayer>(renderer, fonts);
  layer->setEncoding(encoding);
  CFontProperty font = layer->getFont();
  font.convertDefaultFaces(encoding);
  layer->setFont(font);
  return layer;
}

}  // namespace

void CStageModule::installMessageLayerFactory() {
  // The renderer is read when a layer is made: the window may have replaced it by then.
  stage_.setMessageLayerFactory([this]() -> DisplayObjectPtr {
    return makeMessageTextLayer(stage_.getRenderer(), velmora_.getEncoding());
  });
}

std::shared_ptr<CTextLayer> CStageModule::currentTextLayer() const {
  return std::dynamic_pointer_cast<CTextLayer>(stage_.getCurrentTextLayer());
}

void CStageModule::resetLayers() {
  stage_.reset();
  messages_.reset(velmora_.getEncoding());
  installMessageLayerFactory();
  // "backlog" exists for the backlog view; the nameless layer is where text goes.
  stage_.selectMessageLayer("backlog", 0);
  stage_.selectMessageLayer("", 0);
}

bool CStageModule::isMessageComplete() {
  std::shared_ptr<CTextLayer> layer = currentTextLayer();
  return !layer || layer->isTextTweenDone();
}

void CStageModule::completeMessage() {
  if (std::shared_ptr<CTextLayer> layer = currentTextLayer()) layer->finishTextTweens();
}

bool CStageModule::isMessageClearFinished() {
  std::shared_ptr<CTextLayer> layer = currentTextLayer();
  return !layer || layer->isClearTweenDone();
}

void CStageModule::startTextTweens(bool skipping) {
  std::shared_ptr<CTextLayer> layer = currentTextLayer();
  if (!layer) return;
  // Skipping shows the new text at once; otherwise only what was printed since the last
  // reveal gets the reveal descriptions.
  layer->startTextTweens(skipping ? messages_.emptyTweens
                                  : CMessageState::listOf(messages_.inTweens, messages_.messageLayerName),
                         true);
}

void CStageModule::hideMessageWindow(bool hide) {
  std::shared_ptr<CTextLayer> layer = currentTextLayer();
  if (!layer) return;
  layer->finishTextTweensAndRelayout();
  const CMessageState::TweenMap& map = hide ? messages_.hideTweens : messages_.showTweens;
  layer->startTextTweens(CMessageState::listOf(map, messages_.messageLayerName), false);
}

}  // namespace velmora
