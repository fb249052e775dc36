// The pixel tags: lyedit and lysave on layer surfaces, takess and savess on the stage picture.
#include "base/number.h"
#include "script/velmora.h"
#include "stage/animation_layer.h"
#include "stage/layer_pixels.h"
#include "stage/layer_tags_common.h"

#include <functional>
#include <vector>

namespace velmora {
namespace layer_tags {
namespace {

using PixelEdit = std::function<bool(ISurface&)>;

// The image layers lyedit changes: the layer itself, or every frame of an animation.
// Reports and returns false when one of them has no surface or cannot be written.
bool collectEditable(CVelmora& velmora, const CScriptBlock& tag, CLayerSet& layer,
    std::vector<std::shared_ptr<ILayer>>& images)
{
    // A layer set whose edit object is an animation is edited frame by frame. Any other layer set
    // gives its single edit image.
    auto animation = std::dynamic_pointer_cast<CAnimationLayer>(layer.getEditObject());
    if (!animation) {
        std::shared_ptr<ILayer> image = layer.getEditImage();
        if (!image || !image->getSurface()) {
            report(velmora, tag, kMsgNoSurface);
            return false;
        }
        if (!isEditableSurface(*image->getSurface())) {
            report(velmora, tag, kMsgNotEditable);
            return false;
        }
        images.push_back(std::move(image));
        return true;
    }
    // Every frame is checked before anything is edited. A frame without a writable surface stops
    // the tag with the layer untouched, while empty frame entries are skipped.
    for (const auto& [time, frame] : animation->getFrames()) {
        if (!frame)
            continue;
        auto image = std::dynamic_pointer_cast<ILayer>(frame);
        if (!image || !image->getSurface()) {
            report(velmora, tag, kMsgFrameWithoutSurface);
            return false;
        }
        if (!isEditableSurface(*image->getSurface())) {
            report(velmora, tag, kMsgFrameNotEditable);
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

// The edit of the tag's mode; empty for a mode that does not exist or a blend image
// that cannot be loaded (reported).
PixelEdit editOf(CVelmora& velmora, CStage& stage, const CScriptBlock& tag)
{
    // negative, gray and sepia read no parameters. add and multiply also read color, and blend
    // also loads file and places it at left and top.
    const std::string& mode = tag.getParam("mode");
    if (mode == "negative")
        return negatePixels;
    if (mode == "gray")
        return grayPixels;
    if (mode == "sepia")
        return sepiaPixels;
    const std::uint32_t color = parseLayerColor(tag.getParam("color"));
    if (mode == "add")
        return [color](ISurface& s) { return addColorPixels(s, color); };
    if (mode == "multiply")
        return [color](ISurface& s) { return multiplyColorPixels(s, color); };
    // An unknown mode returns an empty function without a report, and lyeditTag then stops
    // quietly.
    if (mode != "blend")
        return nullptr;
    // The returned closure holds the loaded image, so it stays alive for every frame the edit is
    // applied to.
    SurfacePtr image = loadImage(stage, tag.getParam("file"));
    if (!image || !isEditableSurface(*image)) {
        report(velmora, tag, kMsgBadFile);
        return nullptr;
    }
    const std::int32_t left = atoi32(tag.getParam("left")), top = atoi32(tag.getParam("top"));
    return [image, left, top](ISurface& s) { return blendPixels(s, *image, left, top); };
}

void lyeditTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    LayerSetPtr layer = stage.findTreeLayer(tag.getParam("id"));
    if (!layer) {
        report(velmora, tag, kMsgLayerNotFound);
        return;
    }
    std::vector<std::shared_ptr<ILayer>> images;
    if (!collectEditable(velmora, tag, *layer, images))
        return;
    PixelEdit edit = editOf(velmora, stage, tag);
    if (!edit)
        return;
    for (const std::shared_ptr<ILayer>& image : images) {
        // The surface may be the cache's, shown by other layers of the same file: edit a copy.
        SurfacePtr copy = copySurface(stage.getRenderer(), *image->getSurface());
        // A null copy, or a true result from the edit, stops the tag with kMsgNotEditable.
        if (!copy || edit(*copy)) {
            report(velmora, tag, kMsgNotEditable);
            return;
        }
        image->setSurface(copy);
        // When this image is the set's edit image, the set also takes the copy, so both show the
        // edited pixels.
        if (image.get() == layer->getEditImage().get())
            layer->setSurface(copy);
    }
    // Logged so that a replay repeats the edit on the freshly loaded image.
    if (!replay)
        stage.getStageLog().append(tag.getParam("id"), tag);
}

void lysaveTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    LayerSetPtr layer = stage.findTreeLayer(tag.getParam("id"));
    if (!layer) {
        report(velmora, tag, kMsgLayerNotFound);
        return;
    }
    // The layer set's own surface is saved, not its edit image, and nothing is logged.
    SurfacePtr surface = layer->getSurface();
    if (!surface) {
        report(velmora, tag, kMsgNoSurface);
        return;
    }
    savePngInSaveFolder(velmora, tag, *surface, tag.getParam("file"));
}

void takessTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    // With no renderer the tag does nothing and reports nothing.
    if (!stage.getRenderer())
        return;
    auto picture = std::make_shared<CSurface>();
    // A true result from captureScreen is treated as failure, and any earlier screenshot is kept.
    if (stage.getRenderer()->captureScreen(*picture)) {
        velmora.logTag(LOG_ERROR, tag, "%s", "the stage picture could not be captured");
        return;
    }
    // The picture waits in the tag state for savess. A later takess replaces it.
    stage.getTagState().screenshot = std::move(picture);
}

std::int32_t sizeParam(const CScriptBlock& tag, const char* key, int stageSize)
{
    // A missing parameter falls back to the stage size: on a 1280 by 720 stage, width=640 alone
    // asks for 640 by 720.
    return tag.hasParam(key) ? atoi32(tag.getParam(key)) : stageSize;
}

void savessTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    if (!stage.getRenderer())
        return;
    const std::int32_t width = sizeParam(tag, "width", stage.getRenderer()->getWidth());
    const std::int32_t height = sizeParam(tag, "height", stage.getRenderer()->getHeight());
    // The upper bound keeps a script from asking for a picture no surface may have.
    if (width < 1 || height < 1 || width > ISurface::MAX_SIDE || height > ISurface::MAX_SIDE) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    // savess needs an earlier takess. The stored capture itself is never changed.
    SurfacePtr capture = stage.getTagState().screenshot;
    if (!capture) {
        report(velmora, tag, kMsgNoCapture);
        return;
    }
    SurfacePtr picture = capture;
    // Scales only when a side differs. The example above scales 1280 by 720 to 640 by 720, while a
    // matching size saves the capture as it is.
    if (capture->getWidth() != width || capture->getHeight() != height)
        picture = scaleSurface(nullptr, *capture, width, height);
    if (!picture) {
        report(velmora, tag, kMsgBadParameter);
        return;
    }
    savePngInSaveFolder(velmora, tag, *picture, tag.getParam("file"));
}

} // namespace

void registerLayerPixelTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "lyedit", lyeditTag);
    registerBoundTag(velmora, stage, "lysave", lysaveTag);
    registerBoundTag(velmora, stage, "takess", takessTag);
    registerBoundTag(velmora, stage, "savess", savessTag);
}

} // namespace layer_tags
} // namespace velmora
