// The widget tags: slider (a CUISlider in the stage's widget map) and uidel.
#include "base/number.h"
#include "stage/layer_tags_common.h"
#include "stage/message_tag_support.h"
#include "stage/ui_slider.h"

#include <cstdlib>

namespace velmora {
namespace {

// The message logged, after engineText, when the slider's initialize reports an error.
constexpr const char* kMsgBadSliderParameters = "パラメータが不足しているか、間違っています。";

CUISlider::Settings sliderSettings(CVelmora& velmora, const CScriptBlock& tag)
{
    CUISlider::Settings settings;
    // atof gives 0 for a missing or non-numeric value, so an absent x or y becomes 0.
    settings["x"] = static_cast<float>(std::atof(tag.getParam("x").c_str()));
    settings["y"] = static_cast<float>(std::atof(tag.getParam("y").c_str()));
    // Width and height go into the settings only when the tag has them; otherwise those keys are
    // absent.
    if (tag.hasParam("width"))
        settings["width"] = atoi32(tag.getParam("width"));
    if (tag.hasParam("height"))
        settings["height"] = atoi32(tag.getParam("height"));
    settings["background_path"] = tag.getParam("background_path");
    settings["controller_path"] = tag.getParam("controller_path");
    settings["var_min"] = atoi32(tag.getParam("var_min"));
    settings["var_max"] = atoi32(tag.getParam("var_max"));
    const std::string name = tag.getParam("var_name");
    // The slider starts from the script variable's current value, read once here when the tag
    // runs.
    settings["var_now"] = velmora.getVariables().getInt(name);
    settings["var_name"] = name;
    CVelmora* interpreter = &velmora;
    // Moving the slider writes the value back into the same variable. The lambda keeps a raw
    // pointer, so the interpreter must outlive the slider.
    settings["onslide"] = CUISlider::SlideHandler(
        [interpreter, name](std::int32_t value) { interpreter->getVariables().setInt(name, value); });
    return settings;
}

void sliderTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    CStage* images = &stage;
    auto slider = std::make_shared<CUISlider>(stage.getRenderer(),
        [images](const std::string& name) { return layer_tags::loadImage(*images, name); });
    // initialize returns an error flag. On true the error is logged, the slider is dropped and
    // nothing is stored under the id.
    if (slider->initialize(sliderSettings(velmora, tag))) {
        velmora.logTag(LOG_ERROR, tag, "%s", velmora.engineText(kMsgBadSliderParameters).c_str());
        return;
    }
    stage.setWidget(tag.getParam("id"), std::move(slider));
}

void uidelTag(CStage& stage, CVelmora&, CScriptBlock& tag, bool)
{
    stage.removeWidget(tag.getParam("id"));
}

} // namespace

void registerWidgetTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "slider", sliderTag);
    registerBoundTag(velmora, stage, "uidel", uidelTag);
}

} // namespace velmora
