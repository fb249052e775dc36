// The stage module's backlog seam: opening the page view with its fades, turning, closing.
#include "script/velmora.h"
#include "stage/layer_fade.h"
#include "stage/stage_module.h"

namespace velmora {

bool CStageModule::openBacklog(const std::string&)
{
    // The backlog tags keep the layer name here; the interpreter's copy is only the default.
    auto layer
        = std::dynamic_pointer_cast<CLinkableTextLayer>(stage_.findNamedObject(backlogSettings_.layerName));
    if (backlog_->openPageView(layer))
        return false;
    for (const std::string& name : backlogSettings_.hideSet)
        fadeOutLayer(stage_, name);
    openCompanion_.clear();
    auto companion = backlogSettings_.companions.find(messages_.messageLayerName);
    if (companion != backlogSettings_.companions.end() && companion->second.on) {
        openCompanion_ = companion->second.layer;
        fadeInLayer(stage_, openCompanion_);
    }
    return true;
}

bool CStageModule::updateBacklog(bool previous, bool next)
{
    return backlog_->turnPage(previous, next);
}

void CStageModule::closeBacklog()
{
    for (const std::string& name : backlogSettings_.hideSet)
        fadeInLayer(stage_, name);
    if (!openCompanion_.empty()) {
        if (auto layer = stage_.findTreeLayer(openCompanion_))
            layer->setVisible(false);
        openCompanion_.clear();
    }
    backlog_->closeView();
}

} // namespace velmora
