// The tween tags: lytween, lytweendel, tweenset and /tweenset.
#include "base/number.h"
#include "script/velmora.h"
#include "stage/easing.h"
#include "stage/layer_tags_common.h"
#include "stage/layer_tween.h"
#include "stage/tween_table.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {
namespace layer_tags {
namespace {

// One scriptable property: its name as given in the param attribute, the divisor applied to script
// values, and the setter the tween calls.
struct TweenProperty {
    const char* name;
    double unit; // script value / unit = property value
    CLayerTween::PropertySetter set;
};

const TweenProperty* findProperty(const std::string& name)
{
    // Script alpha 255 becomes 1.0 and xscale 100 becomes 1.0. left, top and rotate pass through
    // unchanged.
    static const TweenProperty properties[] = {
        { "left", 1.0, [](IDisplayObject& o, float v) { o.setLeft(v); } },
        { "top", 1.0, [](IDisplayObject& o, float v) { o.setTop(v); } },
        { "alpha", 255.0, [](IDisplayObject& o, float v) { o.setAlpha(v); } },
        { "xscale", 100.0, [](IDisplayObject& o, float v) { o.setXScale(v); } },
        { "yscale", 100.0, [](IDisplayObject& o, float v) { o.setYScale(v); } },
        { "rotate", 1.0, [](IDisplayObject& o, float v) { o.setRotate(v); } },
    };
    for (const TweenProperty& property : properties)
        if (name == property.name)
            return &property;
    // An unknown param name gives null, and lytween then drops the tag without a report.
    return nullptr;
}

double atofParam(const CScriptBlock& tag, const char* key)
{
    // Text that is not a number reads as 0.
    return std::strtod(tag.getParam(key).c_str(), nullptr);
}

// A negative time read from a script is no time at all, not 49 days of unsigned wrap.
std::uint32_t milliseconds(const CScriptBlock& tag, const char* key)
{
    // For example, time=-300 gives 0.
    return static_cast<std::uint32_t>(std::max(0, atoi32(tag.getParam(key))));
}

void setCounts(CFloatTween& tween, const CScriptBlock& tag)
{
    // Only one count is applied, checked in the order loop, repeat, yoyo. loop and repeat set the
    // same loop count.
    if (tag.hasParam("loop"))
        tween.setLoopCount(atoi32(tag.getParam("loop")));
    else if (tag.hasParam("repeat"))
        tween.setLoopCount(atoi32(tag.getParam("repeat")));
    else if (tag.hasParam("yoyo"))
        tween.setYoyoCount(atoi32(tag.getParam("yoyo")));
    tween.setLoopDelay(milliseconds(tag, "loopdelay"));
}

// sync waits for the tween; delete removes the layer; else the tag's own action runs.
void setCompletion(CVelmora& velmora, CStage& stage, CLayerTween& tween, const CScriptBlock& tag)
{
    // Every callback checks alive first, so the callbacks of tweens that outlive the tag state do
    // nothing.
    std::weak_ptr<int> alive = stage.getTagState().alive;
    CVelmora* interpreter = &velmora;
    CStage* owner = &stage;
    // The branches exclude each other: sync wins over delete, and delete wins over an action.
    if (isOn(tag, "sync")) {
        // Wait is set now, before the tween is registered. The release resumes only if the
        // interpreter is still waiting, so it does not override a status set meanwhile.
        velmora.setStatus(CVelmora::Wait);
        tween.setRelease([alive, interpreter] {
            if (!alive.expired() && interpreter->getStatus() == CVelmora::Wait)
                interpreter->setStatus(CVelmora::Run);
        });
    } else if (isOn(tag, "delete")) {
        tween.tween().setOnComplete([alive, owner, id = tag.getParam("id")] {
            if (!alive.expired())
                removeLayerWithLogs(*owner, id);
        });
    } else if (tag.hasParam("file") || tag.hasParam("label") || tag.hasParam("handler")) {
        tween.tween().setOnComplete([alive, interpreter, tag] {
            if (!alive.expired())
                interpreter->runEventBlock(tag);
        });
    }
}

void rememberTween(CStage& stage, const std::string& id, std::int32_t tweenId)
{
    // A CVelmoraLayer keeps the id for lytweendel. An id starting with ~ files it under the name
    // after the ~, and any other id is not remembered.
    if (auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage.findTreeLayer(id)))
        layer->addTween(tweenId);
    else if (!id.empty() && id[0] == '~')
        stage.nameTweens(id.substr(1)).insert(tweenId);
}

// A tween that never ends, or deletes its layer, is saved as itself; any other is saved
// as the lyprop of the value it ends on, so a load shows the final state.
void recordTween(CStage& stage, const CScriptBlock& tag, const CFloatTween& tween)
{
    const std::string& id = tag.getParam("id");
    // A count of -1 runs forever, so there is no final value to save.
    if (tween.getLoopCount() == -1 || tween.getYoyoCount() == -1 || isOn(tag, "delete")) {
        stage.getStageLog().append(id, tag);
        return;
    }
    // yoyo=1 runs from, to, from and so ends on from, while yoyo=2 ends on to. Any nonzero loop
    // count ends on to.
    const bool endsOnFrom = tween.getLoopCount() == 0 && tween.getYoyoCount() % 2 != 0;
    CScriptBlock::Params params { { "id", id },
        { tag.getParam("param"), tag.getParam(endsOnFrom ? "from" : "to") } };
    stage.getStageLog().merge(id, CScriptBlock("lyprop", std::move(params), tag.getLine(), tag.getFile()));
}

void lytweenTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    DisplayObjectPtr target = findTarget(stage, id);
    if (!target) {
        report(velmora, tag, kMsgLayerNotFound);
        return;
    }
    const TweenProperty* property = findProperty(tag.getParam("param"));
    if (!property)
        return;
    // Script alpha from=0 to=255 tweens the property from 0.0 to 1.0.
    const double from = atofParam(tag, "from") / property->unit;
    const double to = atofParam(tag, "to") / property->unit;
    const std::uint32_t duration = milliseconds(tag, tag.hasParam("time") ? "time" : "msec");
    auto tween = std::make_unique<CLayerTween>(
        target, property->set, from, to, duration, milliseconds(tag, "delay"));
    tween->tween().setEase(easeIndexFromName(tag.getParam("ease")));
    setCounts(tween->tween(), tag);
    CLayerTagState& state = stage.getTagState();
    // Outside a tweenset the start value shows at once. Queued targets are left as they are until
    // the queue runs.
    if (!state.openQueue)
        property->set(*target, static_cast<float>(from));
    setCompletion(velmora, stage, *tween, tag);
    // Logged before the tween is handed off, while its counts can still be read.
    if (!replay)
        recordTween(stage, tag, tween->tween());
    // Inside a tweenset the tween joins the queue, and its id waits for /tweenset to be
    // remembered.
    if (state.openQueue) {
        state.openQueue->add(std::move(tween));
        state.queueTargets.push_back(id);
        return;
    }
    rememberTween(stage, id, registerTween(std::move(tween)));
}

void lytweendelTag(CStage& stage, CVelmora&, CScriptBlock& tag, bool replay)
{
    const std::string& id = tag.getParam("id");
    if (auto layer = std::dynamic_pointer_cast<CVelmoraLayer>(stage.findTreeLayer(id))) {
        layer->finishTweens();
    } else if (!id.empty() && id[0] == '~') {
        // Swapping empties the name's set before any tween finishes, so the name holds no finished
        // ids whatever their completion callbacks do.
        std::set<std::int32_t> ids;
        ids.swap(stage.nameTweens(id.substr(1)));
        for (std::int32_t tweenId : ids)
            finishTween(tweenId);
    }
    if (!replay)
        stage.getStageLog().forget(id, CScriptBlock("lytween", {}, 0));
}

void tweensetTag(CStage& stage, CVelmora&, CScriptBlock&, bool)
{
    // A second tweenset before /tweenset keeps adding to the same queue.
    if (!stage.getTagState().openQueue)
        stage.getTagState().openQueue = std::make_unique<CTweenQueue>();
}

void endTweensetTag(CStage& stage, CVelmora&, CScriptBlock&, bool)
{
    if (!stage.getTagState().openQueue)
        return;
    CLayerTagState& state = stage.getTagState();
    // The whole queue is registered as one tween, and every target remembers that one id, so
    // lytweendel on any target finishes the whole queue.
    const std::int32_t queueId = registerTween(std::move(state.openQueue));
    std::vector<std::string> targets;
    targets.swap(state.queueTargets);
    for (const std::string& id : targets)
        rememberTween(stage, id, queueId);
}

} // namespace

void registerLayerTweenTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "lytween", lytweenTag);
    registerBoundTag(velmora, stage, "lytweendel", lytweendelTag);
    registerBoundTag(velmora, stage, "tweenset", tweensetTag);
    registerBoundTag(velmora, stage, "/tweenset", endTweensetTag);
}

} // namespace layer_tags
} // namespace velmora
