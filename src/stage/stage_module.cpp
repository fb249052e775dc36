// The interpreter's stage seam: tweens, the process pass with the frame's pointer, pauses,
// and the install call that registers the stage's tags and queries.
#include "stage/stage_module.h"

#include "script/velmora.h"
#include "stage/backlog_tags.h"
#include "stage/layer_fade.h"
#include "stage/layer_queries.h"
#include "stage/layer_tags.h"
#include "stage/layer_tags_common.h"
#include "stage/message_tags.h"
#include "stage/tween_table.h"

namespace velmora {
namespace {

// Every video of the subtree shows its due frame, on both pages and hidden ones included:
// videos run on the animation clock like any animated picture, so one on the back page plays
// while a transition brings it in, and `wait video=` ends whether the video is seen or not.
void advanceVideos(CVelmoraLayer& layer)
{
    if (const VideoLayerPtr& video = layer.getVideo()) {
        const bool playing = video->isPlaying();
        video->update();
        // A new frame is a new appearance on whichever page shows it.
        if (playing)
            for (const DisplayObjectPtr& page : { layer.getShownObject(), layer.getEditObject() })
                if (page)
                    page->addChangeFlags(IDisplayObject::CHANGE_APPEARANCE);
    }
    if (layer.getKind() != CLayerSet::KIND_CONTAINER)
        return;
    const CLayerSet::ChildMap& shown = layer.getShownChildren();
    const CLayerSet::ChildMap& edited = layer.getEditedChildren();
    auto visit = [](const LayerSetPtr& child) {
        if (auto* velmoraLayer = dynamic_cast<CVelmoraLayer*>(child.get()))
            advanceVideos(*velmoraLayer);
    };
    for (const auto& [name, child] : shown)
        visit(child);
    if (&edited == &shown)
        return;
    for (const auto& [name, child] : edited) {
        const auto same = shown.find(name);
        if (same == shown.end() || same->second != child)
            visit(child);
    }
}

} // namespace

CStageModule::CStageModule(CVelmora& velmora, RendererPtr renderer)
    : velmora_(velmora)
    , stage_(std::move(renderer))
{
    // A voice link of a backlog page plays the voice as an effect, with replay set, so it
    // is neither recorded in the page nor in the sound records.
    CVelmora* interpreter = &velmora;
    backlog_ = std::make_shared<CBackLog>(
        stage_, messages_.backlogTweens, [interpreter](const CScriptBlock& voice) {
            CScriptBlock effect("seplay", voice.getParams(), voice.getLine(), voice.getFile());
            interpreter->runTag(effect, true);
        });
    messages_.pageSink = [this](const CMessageState::CPage& page) {
        backlog_->addPage(page.startFonts, page.records, page.includeFont, page.annotation, page.layer);
    };
}

void CStageModule::advanceTweens(uint32_t now)
{
    stage_.getAnimationClock()->setFrameTime(now);
    updateTweens(now);
    // Pinned: the walk must not outlive a root an engine reset replaces.
    const VelmoraLayerPtr root = stage_.getRoot();
    advanceVideos(*root);
}

bool CStageModule::isTransitionRunning()
{
    return stage_.getTransitionState() != CStage::TRANSITION_NONE;
}

void CStageModule::finishTransition()
{
    // Finishing the trans tween runs its end processing: the flip and the status restore.
    const std::int32_t tween = stage_.getTagState().transitionTween;
    if (tween >= 0 && hasTween(tween))
        finishTween(tween);
    if (isTransitionRunning())
        stage_.flip();
}

void CStageModule::process(const StagePointer& sampled)
{
    LayerPointer pointer;
    pointer.mouse = TPointF(sampled.x, sampled.y);
    pointer.decided = sampled.decided;
    pointer.down = sampled.down;
    pointer.downEdge = sampled.downEdge;
    stage_.process(pointer);
}

bool CStageModule::isVideoLayerPlaying(const std::string& layer)
{
    auto found = std::dynamic_pointer_cast<CVelmoraLayer>(stage_.findTreeLayer(layer));
    return found && found->isVideoPlaying();
}

void CStageModule::fadeLayer(const std::string& id, bool in)
{
    if (in)
        fadeInLayer(stage_, id);
    else
        fadeOutLayer(stage_, id);
}

void CStageModule::setAvoidCover(const std::string& file, bool on)
{
    if (!on) {
        stage_.setCover(nullptr);
        stage_.resumeAnimations();
        return;
    }
    // A missing picture still hides nothing, but avoid itself (muted, script held) goes on.
    SurfacePtr image = layer_tags::loadImage(stage_, file);
    std::shared_ptr<ILayer> cover = image ? layer_tags::makeImageLayer(stage_, image, nullptr) : nullptr;
    stage_.setCover(std::dynamic_pointer_cast<IDisplayObject>(cover));
    stage_.pauseAnimations();
}

CStageModule& installStageModule(CVelmora& velmora, RendererPtr renderer)
{
    auto module = std::make_unique<CStageModule>(velmora, std::move(renderer));
    CStageModule& installed = *module;
    velmora.getModules().stage = std::move(module);
    registerLayerTags(velmora, installed.getStage());
    registerMessageTags(velmora, installed);
    registerBacklogTags(velmora, installed);
    registerLayerQueries(*velmora.getModules().varLibrary, installed.getStage());
    return installed;
}

} // namespace velmora
