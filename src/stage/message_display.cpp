// The stage module's message operations: reveal, completion, clearing, hiding, and the engine reset.
#include "render/image_loaders.h"
#include "script/velmora.h"
#include "stage/font_back_ends.h"
#include "stage/linkable_text_layer.h"
#include "stage/stage_module.h"
#include "storage/pack_file.h"

namespace velmora {
namespace {

// Every message layer can hold links.
std::shared_ptr<CTextLayer> makeMessageTextLayer(const RendererPtr& renderer, std::int32_t encoding)
{
    auto files = std::make_shared<CVelmoraPackFileFactory>();
    auto fonts
        = std::make_shared<CFontRenderer>(makeFontBackEnds(files, createStageImageLoaders(files)), renderer);
    auto layer = std::make_shared<CLinkableTextLayer>(renderer, fonts);
    layer->setEncoding(encoding);
    CFontProperty font = layer->getFont();
    font.convertDefaultFaces(encoding);
    layer->setFont(font);
    return layer;
}

} // namespace

void CStageModule::installMessageLayerFactory()
{
    // The renderer is read when a layer is made: the window may have replaced it by then.
    stage_.setMessageLayerFactory([this]() -> DisplayObjectPtr {
        return makeMessageTextLayer(stage_.getRenderer(), velmora_.getEncoding());
    });
}

std::shared_ptr<CTextLayer> CStageModule::currentTextLayer() const
{
    return std::dynamic_pointer_cast<CTextLayer>(stage_.getCurrentTextLayer());
}

void CStageModule::resetLayers()
{
    // The glyph's layer belonged to the old tree.
    glyph_ = CClickGlyph();
    stage_.reset();
    messages_.reset(velmora_.getEncoding());
    installMessageLayerFactory();
    // "backlog" exists for the backlog view; the nameless layer is where text goes.
    stage_.selectMessageLayer("backlog", 0);
    stage_.selectMessageLayer("", 0);
    backlog_->reset();
    backlog_->setPageTemplate(currentTextLayer());
    backlogSettings_ = CBacklogSettings();
    openCompanion_.clear();
}

bool CStageModule::isMessageComplete()
{
    std::shared_ptr<CTextLayer> layer = currentTextLayer();
    return !layer || layer->isTextTweenDone();
}

void CStageModule::completeMessage()
{
    if (std::shared_ptr<CTextLayer> layer = currentTextLayer())
        layer->finishTextTweens();
}

bool CStageModule::isMessageClearFinished()
{
    std::shared_ptr<CTextLayer> layer = currentTextLayer();
    return !layer || layer->isClearTweenDone();
}

void CStageModule::startTextTweens(bool skipping)
{
    std::shared_ptr<CTextLayer> layer = currentTextLayer();
    if (!layer)
        return;
    // Skipping shows the new text at once; otherwise only what was printed since the last
    // reveal gets the reveal descriptions.
    layer->startTextTweens(skipping ? messages_.emptyTweens
                                    : CMessageState::listOf(messages_.inTweens, messages_.messageLayerName),
        true);
}

void CStageModule::hideMessageWindow(bool hide)
{
    std::shared_ptr<CTextLayer> layer = currentTextLayer();
    if (!layer)
        return;
    if (auto linkable = std::dynamic_pointer_cast<CLinkableTextLayer>(layer)) {
        if (hide)
            linkable->disableLinks();
        else
            linkable->enableLinks();
    }
    layer->finishTextTweensAndRelayout();
    const CMessageState::TweenMap& map = hide ? messages_.hideTweens : messages_.showTweens;
    layer->startTextTweens(CMessageState::listOf(map, messages_.messageLayerName), false);
}

bool CStageModule::nextTagIsPageEnd() const
{
    const CVelmora::CCaret& caret = velmora_.getCaret();
    if (!caret.pending.empty())
        return caret.pending.front().getName() == "rp";
    const CScriptBlockList* blocks = velmora_.getScriptCache().getBlocks(caret.file);
    if (!blocks || caret.index < 0 || std::size_t(caret.index) >= blocks->size())
        return false;
    return (*blocks)[std::size_t(caret.index)].getName() == "rp";
}

void CStageModule::showClickGlyph()
{
    glyph_.show(
        stage_, messages_.glyphInfos[messages_.messageLayerName], nextTagIsPageEnd(), currentTextLayer());
}

void CStageModule::removeClickGlyph()
{
    glyph_.remove(stage_);
}

} // namespace velmora
