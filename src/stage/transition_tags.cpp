// The trans tag: immediate flips, crossfades and rule transitions with their waits.
#include "base/number.h"
#include "script/frame_clock.h"
#include "script/velmora.h"
#include "stage/layer_pixels.h"
#include "stage/layer_tags_common.h"
#include "stage/tween_table.h"

#include <algorithm>

namespace velmora {
namespace layer_tags {
namespace {

// The rule image at the stage's size; reports and returns null when it cannot be used.
SurfacePtr loadRule(CVelmora& velmora, CStage& stage, const CScriptBlock& tag)
{
    SurfacePtr rule = loadImage(stage, tag.getParam("rule"));
    if (!rule) {
        report(velmora, tag, kMsgRuleNotLoaded);
        return nullptr;
    }
    // Only 8-bit alpha images are accepted as rules.
    if (rule->getPixelBits() != ISurface::PIXEL_A8) {
        report(velmora, tag, kMsgRuleNotGray);
        return nullptr;
    }
    const RendererPtr& renderer = stage.getRenderer();
    // Without a renderer, the rule is returned at its own size.
    if (!renderer || (rule->getWidth() == renderer->getWidth() && rule->getHeight() == renderer->getHeight()))
        return rule;
    SurfacePtr scaled = scaleSurface(renderer, *rule, renderer->getWidth(), renderer->getHeight());
    if (!scaled)
        report(velmora, tag, kMsgRuleNotLoaded);
    return scaled;
}

// The end of a transition: the back page shows and the script goes on.
CFloatTween::Completion endOfTransition(CVelmora& velmora, CStage& stage)
{
    // The callback may run after the stage's tag state is gone. The weak alive handle is checked
    // before the stored raw pointers are used.
    std::weak_ptr<int> alive = stage.getTagState().alive;
    CVelmora* interpreter = &velmora;
    CStage* owner = &stage;
    return [alive, interpreter, owner] {
        if (alive.expired())
            return;
        owner->getTagState().transitionTween = -1;
        owner->flip();
        const CVelmora::STATUS status = interpreter->getStatus();
        // The status is restored only while the script is still in one of the transition waits.
        if (status == CVelmora::TransWait || status == CVelmora::Wait)
            interpreter->restoreStatus();
    };
}

std::unique_ptr<CFloatTween> crossfadeTween(CStage& stage, std::uint32_t duration)
{
    std::shared_ptr<ILayer> layer = stage.beginTransition(CStage::TRANSITION_CROSSFADE, nullptr, -1, 0);
    if (layer)
        layer->setAlpha(0.0f);
    // The tween holds the layer only weakly. If beginTransition returned null, the tween runs
    // without effect and still flips at the end.
    std::weak_ptr<ILayer> weak = layer;
    return std::make_unique<CFloatTween>(
        [weak](float alpha) {
            if (auto target = weak.lock())
                target->setAlpha(alpha);
        },
        0.0, 1.0, duration, 0);
}

std::unique_ptr<CIntTween> ruleTween(
    CStage& stage, SurfacePtr rule, std::int32_t vague, std::uint32_t duration)
{
    stage.beginTransition(CStage::TRANSITION_RULE, std::move(rule), vague, -vague);
    std::weak_ptr<int> alive = stage.getTagState().alive;
    CStage* owner = &stage;
    return std::make_unique<CIntTween>(
        [alive, owner](std::int32_t step) {
            if (!alive.expired())
                owner->setTransitionStep(step);
        },
        -double(vague), 255.0 + vague, duration, 0);
}

// input "0": nothing ends it early; "2": only skipping may; otherwise a click may too.
CVelmora::STATUS waitingStatus(CVelmora& velmora, const CScriptBlock& tag)
{
    const std::string& input = tag.getParam("input");
    if (input == "0")
        return CVelmora::Wait;
    if (input == "2")
        return velmora.isSkipping() ? CVelmora::TransWait : CVelmora::Wait;
    return CVelmora::TransWait;
}

template <typename Tween>
void startTransition(CVelmora& velmora, CStage& stage, const CScriptBlock& tag, std::unique_ptr<Tween> tween)
{
    // The completion is attached before the tween is registered.
    tween->setOnComplete(endOfTransition(velmora, stage));
    CLayerTagState& state = stage.getTagState();
    // A transition started from an event handler replaces the one running.
    if (state.transitionTween >= 0)
        stopTween(state.transitionTween);
    state.transitionTween = registerTween(std::move(tween));
    velmora.setStatus(waitingStatus(velmora, tag));
}

void transTag(CStage& stage, CVelmora& velmora, CScriptBlock& tag, bool)
{
    if (velmora.isDebugSkipping())
        return;
    const std::string& type = tag.getParam("type");
    // A negative or missing time gives 0.
    const auto duration = static_cast<std::uint32_t>(std::max(0, atoi32(tag.getParam("time"))));
    if (type == "0") {
        stage.flip();
        // An immediate flip waits with a deadline of now, so the wait ends at once.
        velmora.setStatus(CVelmora::Wait);
        velmora.getCaret().waitUntil = deadlineAfter(velmora.getNow(), 0);
    } else if (type == "1") {
        startTransition(velmora, stage, tag, crossfadeTween(stage, duration));
    } else if (type == "2") {
        SurfacePtr rule = loadRule(velmora, stage, tag);
        // A rule failure has already been reported; the script goes on without a transition or a
        // wait.
        if (!rule)
            return;
        startTransition(
            velmora, stage, tag, ruleTween(stage, std::move(rule), atoi32(tag.getParam("vague")), duration));
    }
}

} // namespace

void registerTransitionTags(CVelmora& velmora, CStage& stage)
{
    registerBoundTag(velmora, stage, "trans", transTag);
}

} // namespace layer_tags
} // namespace velmora
