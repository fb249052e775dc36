// CVelmoraLayer: subtree collection, property edits, and the tweens a layer owns.
#include "stage/velmora_layer.h"

#include "stage/display_properties.h"
#include "stage/tween_table.h"

namespace velmora {

DisplayObjectPtr CVelmoraLayer::clone(bool copyState) const
{
    if (getKind() == KIND_CONTAINER) {
        auto copy = std::dynamic_pointer_cast<CVelmoraLayer>(CLayerSet::clone(copyState));
        if (copyState) {
            copy->baseAlpha_ = baseAlpha_;
            copy->foreOnly_ = foreOnly_;
        }
        return copy;
    }
    auto copy = std::make_shared<CVelmoraLayer>(getRenderer(), getShownObject()->clone(copyState));
    if (copyState) {
        copy->baseAlpha_ = baseAlpha_;
        copy->foreOnly_ = foreOnly_;
    }
    // The copy shows the same surface, which only this video keeps current.
    copy->video_ = video_;
    return copy;
}

LayerSetPtr CVelmoraLayer::makeContainer() const
{
    return std::make_shared<CVelmoraLayer>(getRenderer());
}

DisplayObjectPtr CVelmoraLayer::beginEdit()
{
    if (foreOnly_)
        return getShownObject();
    return CLayerSet::beginEdit();
}

bool CVelmoraLayer::isBusy(bool back) const
{
    return isVideoPlaying() || CLayerSet::isBusy(back);
}

namespace {

// A frame written into the surface is a new appearance: compositors that keep a scaled or
// turned copy of the picture must make it again.
void updateVideo(IVideoLayer& video, const DisplayObjectPtr& shown)
{
    const bool playing = video.isPlaying();
    video.update();
    if (playing && shown)
        shown->addChangeFlags(IDisplayObject::CHANGE_APPEARANCE);
}

} // namespace

void CVelmoraLayer::process(const CMatrix2D& parentMatrix, float parentAlpha, const LayerPointer& pointer)
{
    if (video_)
        updateVideo(*video_, getShownObject());
    CLayerSet::process(parentMatrix, parentAlpha, pointer);
}

void CVelmoraLayer::render(const CMatrix2D& parentMatrix, float parentAlpha)
{
    if (video_)
        updateVideo(*video_, getShownObject());
    CLayerSet::render(parentMatrix, parentAlpha);
}

void CVelmoraLayer::collectLayers(const std::string& path, LayerMap& out, const std::string& prefix) const
{
    if (!path.empty()) {
        LayerSetPtr layer = findLayer(path);
        if (!layer)
            return;
        out[prefix + path] = layer;
        auto* container = dynamic_cast<CVelmoraLayer*>(layer.get());
        if (container && container->getKind() == KIND_CONTAINER)
            container->collectLayers(std::string(), out, prefix + path + ".");
        return;
    }
    for (const auto& [name, child] : getEditedChildren()) {
        out[prefix + name] = child;
        auto* container = dynamic_cast<CVelmoraLayer*>(child.get());
        if (container && container->getKind() == KIND_CONTAINER)
            container->collectLayers(std::string(), out, prefix + name + ".");
    }
}

void CVelmoraLayer::collectLayers(const std::string& path, LayerMap& out) const
{
    collectLayers(path, out, std::string());
}

void CVelmoraLayer::applyProperties(const CScriptBlock& tag)
{
    DisplayObjectPtr edited = beginEdit();
    applyDisplayProperties(*edited, tag);
}

void CVelmoraLayer::stopTweens()
{
    // Stopping may run script that adds tweens to this layer: walk a detached set.
    std::set<std::int32_t> ids;
    ids.swap(tweens_);
    for (std::int32_t id : ids)
        stopTween(id);
}

void CVelmoraLayer::finishTweens()
{
    std::set<std::int32_t> ids;
    ids.swap(tweens_);
    for (std::int32_t id : ids)
        finishTween(id);
}

} // namespace velmora
