// The layer tags that build the tree: lyc, lydel, animedel, lyrename, lyprop, lydrag,
// anime and flip.
#include "stage/layer_tags.h"

#include "base/number.h"
#include "script/velmora.h"
#include "stage/animation_layer.h"
#include "stage/display_properties.h"
#include "stage/layer_pixels.h"
#include "stage/layer_tags_common.h"

#include <cstdlib>

namespace velmora {
namespace layer_tags {
namespace {

bool isPlainId(const std::string& id)
{
    return !id.empty() && id != "!" && id[0] != '~';
}

// A filled surface needs a size a surface can have: atoi turns "abc" into 0 and a huge
// number into a width no allocation should be asked for.
bool isSurfaceSide(std::int32_t side)
{
    return side >= 1 && side <= ISurface::MAX_SIDE;
}

// Every container on the way to id exists or can be made: setLayer quietly inserts
// nothing below an image layer, and a layer moved there would be lost.
bool canInsertAt(CStage& stage, const std::string& id)
{
    for (std::size_t dot = id.find('.'); dot != std::string::npos; dot = id.find('.', dot + 1)) {
        if (dot == 0 || dot + 1 == id.size())
            return false;
        LayerSetPtr above = stage.findTreeLayer(id.substr(0, dot));
        if (above && above->getKind() != CLayerSet::KIND_CONTAINER)
            return false;
    }
    return isPlainId(id);
}

bool isInSubtree(const std::string& id, const std::string& root)
{
    return id == root
        || (id.size() > root.size() && id.compare(0, root.size(), root) == 0 && id[root.size()] == '.');
}

SurfacePtr filledSurface(CStage& stage, std::int32_t width, std::int32_t height, std::uint32_t argb)
{
    SurfacePtr surface = stage.getRenderer() ? stage.getRenderer()->createSurface() : nullptr;
    if (!surface || surface->create(width, height, ISurface::PIXEL_A8R8G8B8, 0))
        return nullptr;
    surface->lock();
    surface->fill(argb);
    return surface;
}

// The image of lyc: the file, or else a plain colour when width, height and color are all
// given. Reports and returns null when neither works.
SurfacePtr lycSurface(CVelmora& velmora, CStage& stage, const CScriptBlock& tag)
{
    if (SurfacePtr image = loadImage(stage, tag.getParam("file")))
        return image;
    if (!tag.hasParam("width") || !tag.hasParam("height") || !tag.hasParam("color")) {
        report(velmora, tag, kMsgBadFile);
        return nullptr;
    }
    const std::int32_t width = atoi32(tag.getParam("width"));
    const std::int32_t height = atoi32(tag.getParam("height"));
    if (!isSurfaceSide(width) || !isSurfaceSide(height)) {
        report(velmora, tag, kMsgBadParameter);
        return nullptr;
    }
    SurfacePtr surface = filledSurface(stage, width, height, parseLayerColor(tag.getParam("color")));
    if (!surface)
        report(velmora, tag, kMsgBadParameter);
    return surface;
}

// The image layer of lyc and anime, with its mask; reports and returns null on failure.
std::shared_ptr<ILayer> loadImageLayer(
    CVelmora& velmora, CStage& stage, const CScriptBlock& tag, bool allowFill)
{
    SurfacePtr surface = allowFill ? lycSurface(velmora, stage, tag) : loadImage(stage, tag.getParam("file"));
    if (!surface) {
        if (!allowFill)
            report(velmora, tag, kMsgBadFile);
        return nullptr;
    }
    SurfacePtr mask;
    if (tag.hasParam("mask") && !(mask = loadGrayImage(stage, tag.getParam("mask")))) {
        report(velmora, tag, kMsgBadFile);
        return nullptr;
    }
    std::shared_ptr<ILayer> layer = makeImageLayer(stage, std::move(surface), std::move(mask));
    if (!layer)
        report(velmora, tag, kMsgBadFile);
    return layer;
}

// Inserts the wrapper at id; false (nothing recorded) when the id cannot hold a layer.
bool insertLayer(
    CVelmora& velmora, CStage& stage, const CScriptBlock& tag, const std::string& id, DisplayObjectPtr object)
{
    auto wrapper = std::make_shared<CVelmoraLayer>(stage.getRenderer(), std::move(object));
    if (stage.addLayer(id, wrapper) || stage.findTreeLayer(id) != wrapper) {
        report(velmora, tag, kMsgBadParameter);
        return false;
    }
    return true;
}

void lycTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    if (!canInsertAt(stage, id)) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    removeLayerWithLogs(stage, id);
    if (velmora.isDebugSkipping()) {
        // Fast-forwarding decodes no pictures: an empty layer keeps the id taken.
        stage.addLayer(id, std::make_shared<CVelmoraLayer>(stage.getRenderer()));
        return;
    }
    std::shared_ptr<ILayer> layer = loadImageLayer(velmora, stage, tag, true);
    if (!layer || !insertLayer(velmora, stage, tag, id, layer))
        return;
    if (!replay)
        stage.getStageLog().start(id, tag);
}

void lydelTag(CStage& stage, CVelmora&, CScriptBlock& tag, bool)
{
    removeLayerWithLogs(stage, tag.getParam("id"));
}

// Refuses what would make the tree contain itself or lose the layer: the root, a
// destination inside the moved subtree, an id no layer can sit at.
bool checkRename(CVelmora& velmora, CStage& stage, const CScriptBlock& tag)
{
    const std::string& id = tag.getParam("id");
    const std::string& to = tag.getParam("to");
    if (!stage.findTreeLayer(id)) {
        report(velmora, tag, kMsgLayerNotFound);
        return false;
    }
    if (id == "!" || isInSubtree(to, id) || !canInsertAt(stage, to)) {
        report(velmora, tag, kMsgBadParameter);
        return false;
    }
    return true;
}

void lyrenameTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    if (!checkRename(velmora, stage, tag))
        return;
    const std::string& id = tag.getParam("id");
    const std::string& to = tag.getParam("to");
    LayerSetPtr layer = stage.findTreeLayer(id);
    CVelmoraLayer::LayerMap moved;
    stage.removeLayer(id, moved);
    // A layer already at `to` goes with its whole subtree; so do its logs (the move forgets
    // them), or a loaded save would rebuild what the player no longer sees.
    stage.addLayer(to, layer);
    if (!replay)
        stage.getStageLog().move(id, to);
}

void applyDragArea(ILayer& layer, const std::string& text)
{
    float corner[4];
    std::size_t start = 0;
    int count = 0;
    for (; count < 4 && start <= text.size(); ++count) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        corner[count] = static_cast<float>(std::strtod(text.substr(start, comma - start).c_str(), nullptr));
        start = comma + 1;
    }
    // Inclusive corners, unlike clip: 0,0,100,100 lets the left move from 0 to 100.
    if (count == 4 && start == text.size() + 1)
        layer.setDragArea(TRectF(corner[0], corner[1], corner[2] - corner[0] + 1, corner[3] - corner[1] + 1));
}

void applyIntermediate(CStage& stage, CLayerSet& layer, const CScriptBlock& tag)
{
    if (tag.hasParam("intermediate_render")) {
        const std::string& value = tag.getParam("intermediate_render");
        layer.setIntermediateRender(value != "0");
        if (value == "1")
            layer.setIntermediateMode(2);
        if (value == "2")
            layer.setIntermediateMode(1);
    }
    if (tag.hasParam("intermediate_render_mask"))
        layer.setMask(loadImage(stage, tag.getParam("intermediate_render_mask")));
}

void applyLayerProperties(CStage& stage, CLayerSet& layer, const CScriptBlock& tag)
{
    if (auto scripted = dynamic_cast<CVelmoraLayer*>(&layer))
        scripted->applyProperties(tag);
    else
        applyDisplayProperties(*layer.beginEdit(), tag);
    if (tag.hasParam("clickablethreshold"))
        layer.setClickableThreshold(atoi32(tag.getParam("clickablethreshold")));
    if (tag.hasParam("draggable"))
        layer.setDraggable(tag.getParam("draggable") != "0");
    if (tag.hasParam("dragarea"))
        applyDragArea(layer, tag.getParam("dragarea"));
    applyIntermediate(stage, layer, tag);
    auto scripted = dynamic_cast<CVelmoraLayer*>(&layer);
    if (scripted && tag.hasParam("alpha"))
        scripted->setBaseAlpha(
            static_cast<float>(std::strtod(tag.getParam("alpha").c_str(), nullptr) / 255.0));
}

void lypropTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    if (LayerSetPtr layer = stage.findTreeLayer(id)) {
        applyLayerProperties(stage, *layer, tag);
    } else if (DisplayObjectPtr named = findTarget(stage, id)) {
        applyDisplayProperties(*named, tag);
    } else {
        report(velmora, tag, kMsgLayerNotFound);
        return;
    }
    if (!replay)
        stage.getStageLog().merge(id, tag);
}

void lydragTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    LayerSetPtr layer = stage.findTreeLayer(tag.getParam("id"));
    if (!layer) {
        report(velmora, tag, kMsgLayerNotFound);
        return;
    }
    layer->beginDrag(stage.getPointer().mouse);
}

std::shared_ptr<CAnimationLayer> findAnimation(CStage& stage, const std::string& id)
{
    LayerSetPtr layer = stage.findTreeLayer(id);
    if (!layer || layer->getKind() != CLayerSet::KIND_OBJECT)
        return nullptr;
    return std::dynamic_pointer_cast<CAnimationLayer>(layer->getEditObject());
}

void animeInit(CVelmora& velmora, CStage& stage, const CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    if (!canInsertAt(stage, id)) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    std::shared_ptr<ILayer> frame = loadImageLayer(velmora, stage, tag, false);
    if (!frame)
        return;
    auto animation = std::make_shared<CAnimationLayer>(stage.getAnimationClock());
    animation->setSingleFrame(frame);
    if (tag.hasParam("loop"))
        animation->setLoopCount(atoi32(tag.getParam("loop")));
    removeLayerWithLogs(stage, id);
    if (insertLayer(velmora, stage, tag, id, animation) && !replay)
        stage.getStageLog().start(id, tag);
}

void animeFrame(CVelmora& velmora, CStage& stage, const CScriptBlock& tag, bool replay, bool end)
{
    std::shared_ptr<CAnimationLayer> animation = findAnimation(stage, tag.getParam("id"));
    if (!animation) {
        report(velmora, tag, kMsgAnimationNotFound);
        return;
    }
    std::shared_ptr<ILayer> frame;
    if (!end && !(frame = loadImageLayer(velmora, stage, tag, false)))
        return;
    animation->addFrame(atoi32(tag.getParam("time")), frame);
    if (!replay)
        stage.getStageLog().append(tag.getParam("id"), tag);
}

// Recorded like lyc (init starts the log, frames append): a loaded save shows the same
// animation, not a layer that vanished.
void animeTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    const std::string& mode = tag.getParam("mode");
    if (mode == "init")
        animeInit(velmora, stage, tag, replay);
    else if (mode == "add")
        animeFrame(velmora, stage, tag, replay, false);
    else if (mode == "end")
        animeFrame(velmora, stage, tag, replay, true);
    else
        report(velmora, tag, kMsgBadMode);
}

void flipTag(CStage& stage, CVelmora& velmora, CScriptBlock&, bool)
{
    if (!velmora.isDebugSkipping())
        stage.flip();
}

} // namespace

void registerLayerTreeTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "lyc", lycTag);
    registerBoundTag(velmora, stage, "lydel", lydelTag);
    registerBoundTag(velmora, stage, "animedel", lydelTag);
    registerBoundTag(velmora, stage, "lyrename", lyrenameTag);
    registerBoundTag(velmora, stage, "lyprop", lypropTag);
    registerBoundTag(velmora, stage, "lydrag", lydragTag);
    registerBoundTag(velmora, stage, "anime", animeTag);
    registerBoundTag(velmora, stage, "flip", flipTag);
}

} // namespace layer_tags
} // namespace velmora
