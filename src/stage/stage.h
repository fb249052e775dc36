// CStage: the layer tree with its named objects, widgets, transition and frame passes.
#pragma once

#include "stage/animation_clock.h"
#include "stage/image_layer.h"
#include "stage/layer_tag_state.h"
#include "stage/stage_log.h"
#include "stage/velmora_layer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace velmora {

class CStage {
public:
    enum TRANSITION : std::int32_t { TRANSITION_NONE = 0, TRANSITION_CROSSFADE = 1, TRANSITION_RULE = 2 };

    struct NamedObject {
        DisplayObjectPtr object;
        bool placed = false; // a kind-1 wrapper of it sits in the tree at its name
    };
    using NamedObjects = std::map<std::string, NamedObject>;
    using Widgets = std::map<std::string, DisplayObjectPtr>;
    // Makes the text object of a new message layer (the text layers live elsewhere).
    using MessageLayerFactory = std::function<DisplayObjectPtr()>;

    explicit CStage(RendererPtr renderer);
    CStage(const CStage&) = delete;
    CStage& operator=(const CStage&) = delete;

    void setRenderer(RendererPtr renderer);
    const RendererPtr& getRenderer() const { return renderer_; }
    const VelmoraLayerPtr& getRoot() const { return root_; }
    const std::shared_ptr<CAnimationClock>& getAnimationClock() const { return clock_; }
    CStageLog& getStageLog() { return stageLog_; }
    void setStageMatrix(const CMatrix2D& matrix) { stageMatrix_ = matrix; }
    const CMatrix2D& getStageMatrix() const { return stageMatrix_; }

    // "!" the root, "~name" a named object, else a dotted path in the tree.
    DisplayObjectPtr findLayer(const std::string& id) const;
    // Tree layers only ("!" and paths).
    LayerSetPtr findTreeLayer(const std::string& id) const;
    // Error flag: "!", "~..." and empty ids cannot be inserted.
    bool addLayer(const std::string& id, LayerSetPtr layer);
    void removeLayer(const std::string& id, CVelmoraLayer::LayerMap& removedIds);
    void flip();

    // The process pass with this frame's pointer; nothing happens during a transition.
    void process(const LayerPointer& pointer);
    // The pointer of the last process pass (lydrag starts a drag from it between passes).
    const LayerPointer& getPointer() const { return pointer_; }
    void render();

    DisplayObjectPtr findNamedObject(const std::string& name) const;
    void setNamedObject(const std::string& name, DisplayObjectPtr object);
    void removeNamedObject(const std::string& name);
    const NamedObjects& getNamedObjects() const { return *named_; }
    DisplayObjectPtr findWidget(const std::string& name) const;
    void setWidget(const std::string& name, DisplayObjectPtr widget);
    void removeWidget(const std::string& name);
    std::set<std::int32_t>& nameTweens(const std::string& name) { return nameTweens_[name]; }
    // Drawn over everything else while avoid is on; null when off.
    void setCover(DisplayObjectPtr cover) { cover_ = std::move(cover); }

    void setMessageLayerFactory(MessageLayerFactory factory) { messageFactory_ = std::move(factory); }
    // layeredMode 1 places it in the tree, -1 takes it out, 0 leaves it where it is.
    DisplayObjectPtr selectMessageLayer(const std::string& name, int layeredMode);
    const DisplayObjectPtr& getCurrentTextLayer() const { return currentText_; }

    // Starts a transition to the back page; the returned layer (drawn over the tree, may
    // be null without a compositor) is what the trans tag fades or steps.
    std::shared_ptr<ILayer> beginTransition(
        TRANSITION type, SurfacePtr rule, std::int32_t vague, std::int32_t step);
    TRANSITION getTransitionState() const { return transition_; }
    // The rule transition's step as its tween moves it.
    void setTransitionStep(std::int32_t step);

    // Animated content (animation layers and video clocks) stands still while paused.
    void pauseAnimations() { clock_->pause(); }
    void resumeAnimations() { clock_->resume(); }

    // What the layer tags keep between tags.
    CLayerTagState& getTagState() { return tagState_; }

    // Engine reset: a fresh root, named objects' tweens stopped, maps emptied.
    void reset();

private:
    NamedObjects& editableNamed();
    void placeWrapper(const std::string& name, const DisplayObjectPtr& object);
    void renderTransitionPage();
    void renderExtras();

    RendererPtr renderer_;
    LayerPointer pointer_;
    VelmoraLayerPtr root_;
    // Copy on write, as the child maps: a handler may add or drop named objects while
    // the named-object pass walks them.
    std::shared_ptr<NamedObjects> named_;
    std::shared_ptr<Widgets> widgets_;
    std::map<std::string, std::set<std::int32_t>> nameTweens_;
    TRANSITION transition_ = TRANSITION_NONE;
    std::shared_ptr<ILayer> transitionLayer_;
    SurfacePtr transitionSurface_;
    SurfacePtr ruleSurface_;
    std::int32_t vague_ = -1;
    std::int32_t step_ = 0;
    bool firstFrame_ = true;
    std::uint64_t targetLossesSeen_ = 0; // the transition page is drawn again after a loss
    CMatrix2D stageMatrix_;
    DisplayObjectPtr cursor_;
    DisplayObjectPtr cover_;
    DisplayObjectPtr currentText_;
    MessageLayerFactory messageFactory_;
    std::shared_ptr<CAnimationClock> clock_ = std::make_shared<CAnimationClock>();
    CStageLog stageLog_;
    CLayerTagState tagState_;
};

} // namespace velmora
