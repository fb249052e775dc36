// The `var` queries the stage answers: get_layer_info and the screen size.
#include "stage/layer_queries.h"

#include "script/var_function_args.h"
#include "script/var_library.h"
#include "script/velmora.h"
#include "stage/stage.h"
#include "storage/dynamic_variables.h"

#include <cmath>

namespace velmora {
namespace {

void setNumber(CVelmora& velmora, const std::string& name, int32_t value)
{
    velmora.getVariables().setInt(name, value);
}

// Truncation towards zero that stays defined for NaN and values beyond 32 bits.
int32_t truncated(double value)
{
    // NaN gives 0, and values at or past the int32 bounds clamp (3e9 gives INT32_MAX), so the cast
    // below only sees values in range.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void storeLayer(CVelmora& velmora, const std::string& prefix, const IDisplayObject& object)
{
    setNumber(velmora, prefix + ".left", truncated(object.getLeft()));
    setNumber(velmora, prefix + ".top", truncated(object.getTop()));
    setNumber(velmora, prefix + ".width", truncated(object.getWidth()));
    setNumber(velmora, prefix + ".height", truncated(object.getHeight()));
    // Alpha 0..1 is stored as 0..255 (0.5 -> 127), and scales are stored as percents (1.25 ->
    // 125).
    setNumber(velmora, prefix + ".alpha", truncated(static_cast<double>(object.getAlpha()) * 255.0));
    setNumber(velmora, prefix + ".xscale", truncated(static_cast<double>(object.getXScale()) * 100.0));
    setNumber(velmora, prefix + ".yscale", truncated(static_cast<double>(object.getYScale()) * 100.0));
    setNumber(velmora, prefix + ".rotate", truncated(object.getRotate()));
    setNumber(velmora, prefix + ".layermode", object.getLayerMode());
    setNumber(velmora, prefix + ".negative", object.getNegative() ? 1 : 0);
    setNumber(velmora, prefix + ".grayscale", object.getGrayscale() ? 1 : 0);
    setNumber(velmora, prefix + ".colormultiply", static_cast<int32_t>(object.getColorMultiply()));
    setNumber(velmora, prefix + ".visible", object.getVisible() ? 1 : 0);
}

// The edited page's object of a tree layer, or the named object itself.
DisplayObjectPtr editedObject(const CStage& stage, const std::string& id)
{
    // A tree layer wins over an object with the same id.
    if (LayerSetPtr layer = stage.findTreeLayer(id))
        return layer->getEditObject();
    return stage.findLayer(id);
}

void layerInfoQuery(CStage& stage, CVelmora& velmora, const CScriptBlock& block)
{
    const std::string& name = resultName(block);
    // With an id, only that object's fields are stored, under the result name itself; an unknown
    // id stores nothing.
    if (block.hasParam("id")) {
        if (DisplayObjectPtr object = editedObject(stage, block.getParam("id")))
            storeLayer(velmora, name, *object);
        return;
    }
    CVelmoraLayer::LayerMap layers;
    // Without an id, every layer collected from the root (empty prefix) is listed, with the count
    // in .size.
    stage.getRoot()->collectLayers(std::string(), layers);
    const bool map = block.getParam("style") == "map";
    setNumber(velmora, name + ".size", static_cast<int32_t>(layers.size()));
    int32_t index = 0;
    for (const auto& [id, layer] : layers) {
        // With style=map each entry is keyed by its id (name.<id>.left); otherwise it is keyed by
        // a running index, 0 to size-1, in the map's order.
        const std::string prefix = name + "." + (map ? id : std::to_string(index++));
        velmora.getVariables().setString(prefix + ".id", id);
        // A layer with no edit object still gets its .id stored.
        if (layer->getEditObject())
            storeLayer(velmora, prefix, *layer->getEditObject());
    }
}

void screenSizeQuery(CStage& stage, CVelmora& velmora, const CScriptBlock& block, bool width)
{
    // The settings first; a game without them gets the size its stage is drawn at.
    int32_t size = CDynamicVariables::getInstance().getInt(width ? "ini.Width" : "ini.Height");
    // A settings value of 0 (unset or zero) falls back to the renderer's size; with neither
    // available, 0 is stored.
    if (size == 0 && stage.getRenderer())
        size = width ? stage.getRenderer()->getWidth() : stage.getRenderer()->getHeight();
    setNumber(velmora, resultName(block), size);
}

} // namespace

void registerLayerQueries(CVarLibrary& library, CStage& stage)
{
    // Each query holds the stage by reference and reads it when the script runs the query, not at
    // registration.
    library.setQuery("get_layer_info",
        [&stage](CVelmora& v, const CScriptBlock& block) { layerInfoQuery(stage, v, block); });
    library.setQuery("screen_width",
        [&stage](CVelmora& v, const CScriptBlock& block) { screenSizeQuery(stage, v, block, true); });
    library.setQuery("screen_height",
        [&stage](CVelmora& v, const CScriptBlock& block) { screenSizeQuery(stage, v, block, false); });
}

} // namespace velmora
