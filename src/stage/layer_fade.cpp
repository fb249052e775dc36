// Named layers faded in and out over a second.
#include "stage/layer_fade.h"

#include "stage/layer_tween.h"
#include "stage/stage.h"
#include "stage/tween_table.h"
#include "stage/velmora_layer.h"

#include <memory>

namespace velmora {
namespace {

// Duration handed to every alpha tween here; fade-in and fade-out use the same length.
constexpr std::uint32_t kFadeTime = 1000;

std::shared_ptr<CVelmoraLayer> scriptLayer(CStage& stage, const std::string& id)
{
    // Null both when no tree layer has this id and when the layer found is not a CVelmoraLayer;
    // both fade functions then return without touching anything.
    return std::dynamic_pointer_cast<CVelmoraLayer>(stage.findTreeLayer(id));
}

void startAlphaTween(const std::shared_ptr<CVelmoraLayer>& layer, float from, float to)
{
    auto setAlpha = [](IDisplayObject& object, float alpha) { object.setAlpha(alpha); };
    auto tween = std::make_unique<CLayerTween>(layer, setAlpha, from, to, kFadeTime, 0);
    // Ease 0 in both directions; the tween goes into the shared table, and the layer keeps what
    // registerTween hands back.
    tween->tween().setEase(0);
    layer->addTween(registerTween(std::move(tween)));
}

} // namespace

void fadeInLayer(CStage& stage, const std::string& id)
{
    auto layer = scriptLayer(stage, id);
    if (!layer)
        return;
    // Running tweens are finished first, so an earlier fade cannot keep writing alpha over the new
    // one.
    layer->finishTweens();
    // Alpha drops to 0 before the layer is made visible, so the first frame it shows in starts
    // transparent.
    layer->setAlpha(0.0f);
    layer->setVisible(true);
    startAlphaTween(layer, 0.0f, layer->getBaseAlpha());
}

void fadeOutLayer(CStage& stage, const std::string& id)
{
    auto layer = scriptLayer(stage, id);
    if (!layer)
        return;
    layer->finishTweens();
    // Starts from whatever alpha the layer holds once its tweens are finished.
    startAlphaTween(layer, layer->getAlpha(), 0.0f);
}

} // namespace velmora
