// Helpers of the layer tags: stage access, image loading, layer removal, PNG files in the
// save folder.
#include "stage/layer_tags_common.h"

#include "render/png_loader.h"
#include "script/velmora.h"
#include "stage/layer_tags.h"
#include "stage/stage_module.h"
#include "storage/file.h"
#include "storage/safe_write.h"

namespace velmora {
namespace layer_tags {
namespace {

// The dot must come after the last separator: "dir.v/file" has its dot before the slash, so the
// caller appends ".png"; "shot." and ".x" count as having an extension.
bool hasExtension(const std::string& file)
{
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.find_last_of("/\\");
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Reads file[0] without a size check, so it needs a non-empty string; savePngInSaveFolder tests
// empty() first. "C:x" counts as absolute through its second character.
bool isAbsolute(const std::string& file)
{
    if (file[0] == '/' || file[0] == '\\')
        return true;
    return file.size() >= 2 && file[1] == ':';
}

// A ".." part, split at both separators scripts use.
bool climbsOut(const std::string& file)
{
    std::size_t start = 0;
    // The "<=" condition also visits the empty part after a trailing separator; after the last
    // part end is file.size(), so start becomes size()+1 and the loop stops.
    while (start <= file.size()) {
        std::size_t end = file.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = file.size();
        // The length test rejects longer parts that begin with "..", so "..name" is not climbing,
        // while "a\..\b" is.
        if (file.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

void report(CVelmora& velmora, const CScriptBlock& tag, const char* message)
{
    // The translated text is passed as an argument to a "%s" format, so no character in it is read
    // as a format directive.
    velmora.logTag(LOG_ERROR, tag, "%s", velmora.engineText(message).c_str());
}

bool isOn(const CScriptBlock& tag, const char* key)
{
    return tag.getFlagOrOff(key);
}

SurfacePtr loadImage(CStage& stage, const std::string& name)
{
    return stage.getTagState().images.load(stage.getRenderer(), name);
}

SurfacePtr loadGrayImage(CStage& stage, const std::string& name)
{
    SurfacePtr image = loadImage(stage, name);
    // A loaded image that is not 8-bit grey is treated like a missing one, so loadImageLayer
    // reports it as a bad file.
    if (!image || image->getPixelBits() != ISurface::PIXEL_A8)
        return nullptr;
    return image;
}

std::shared_ptr<ILayer> makeImageLayer(CStage& stage, SurfacePtr surface, SurfacePtr mask)
{
    std::shared_ptr<ILayer> layer = stage.getRenderer() ? stage.getRenderer()->createLayer() : nullptr;
    if (!layer)
        return nullptr;
    layer->setSurface(std::move(surface));
    if (mask)
        layer->setMask(std::move(mask));
    // The anchor is set after the surface so the layer's size comes from it: a 640x480 surface
    // gets anchor 320,240.
    layer->setAnchorX(layer->getWidth() * 0.5f);
    layer->setAnchorY(layer->getHeight() * 0.5f);
    return layer;
}

void removeLayerWithLogs(CStage& stage, const std::string& id)
{
    // Empty, root "!" and named "~" ids are ignored, so lydel can never empty the whole tree or
    // touch a named object.
    if (id.empty() || id == "!" || id[0] == '~')
        return;
    // Holds the removed layers only until this function returns.
    CVelmoraLayer::LayerMap removed;
    stage.removeLayer(id, removed);
    // Every removed id lies below id, so one sweep forgets them all.
    stage.getStageLog().forgetTree(id);
}

DisplayObjectPtr findTarget(CStage& stage, const std::string& id)
{
    if (LayerSetPtr layer = stage.findTreeLayer(id))
        return layer;
    // Only reached when no tree layer has this id; the leading "~" is dropped, so "~hero" looks up
    // the named object "hero".
    if (!id.empty() && id[0] == '~')
        return stage.findNamedObject(id.substr(1));
    return nullptr;
}

bool savePngInSaveFolder(
    CVelmora& velmora, const CScriptBlock& tag, ISurface& picture, const std::string& file)
{
    if (file.empty() || isAbsolute(file) || climbsOut(file)) {
        report(velmora, tag, kMsgBadParameter);
        // Returns true, the error flag, after refusing the name, before any encoding or writing
        // happens.
        return true;
    }
    const std::string name = hasExtension(file) ? file : file + ".png";
    CPng png;
    CPng::COutputBuffer output;
    std::string error = "the picture cannot be encoded";
    // Encoding runs first and, on failure, short-circuits the write, so the default error text is
    // logged and nothing is written; a failed write may replace that text with its own.
    if (png.savePng(picture, output, -1)
        || writeFileInFolder(velmora.getStartup().saveDataPath, name, output.data(), output.size(), error)) {
        velmora.logTag(LOG_ERROR, tag, "cannot write the picture to %s: %s", name.c_str(), error.c_str());
        return true;
    }
    return false;
}

} // namespace layer_tags

// Lives outside layer_tags to match the header's declaration; it only calls the five domain
// registration functions.
void registerLayerTags(CVelmora& velmora, CStage& stage)
{
    layer_tags::registerLayerTreeTags(velmora, stage);
    layer_tags::registerLayerEventTags(velmora, stage);
    layer_tags::registerLayerTweenTags(velmora, stage);
    layer_tags::registerLayerPixelTags(velmora, stage);
    layer_tags::registerTransitionTags(velmora, stage);
}

} // namespace velmora
