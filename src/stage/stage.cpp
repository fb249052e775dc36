// CStage: addressing, the process and render passes, flip, transitions, named objects.
#include "stage/stage.h"

#include "base/log.h"
#include "render/target_loss.h"
#include "stage/tween_table.h"

namespace velmora {

namespace {

// A leading tilde marks a named object, so "~msg" names the entry "msg"; an empty id is never
// treated as named.
bool isNamedId(const std::string& id)
{
    return !id.empty() && id[0] == '~';
}

} // namespace

// The named-object and widget maps each sit behind their own shared_ptr so that a frame pass can
// pin the current map while handlers edit it.
CStage::CStage(RendererPtr renderer)
    : renderer_(std::move(renderer))
    , root_(std::make_shared<CVelmoraLayer>(renderer_))
    , named_(std::make_shared<NamedObjects>())
    , widgets_(std::make_shared<Widgets>())
{
}

// Layers are built for a renderer, so the whole tree is replaced with an empty root; the
// transition layer and surface are dropped and the next beginTransition makes them for the new
// renderer, while named objects and widgets are kept.
void CStage::setRenderer(RendererPtr renderer)
{
    renderer_ = std::move(renderer);
    root_ = std::make_shared<CVelmoraLayer>(renderer_);
    transitionLayer_.reset();
    transitionSurface_.reset();
}

DisplayObjectPtr CStage::findLayer(const std::string& id) const
{
    if (isNamedId(id))
        return findNamedObject(id.substr(1));
    return findTreeLayer(id);
}

// "!" is the root itself; empty and "~" ids return null instead of being searched for as tree
// paths.
LayerSetPtr CStage::findTreeLayer(const std::string& id) const
{
    if (id == "!")
        return root_;
    if (id.empty() || isNamedId(id))
        return nullptr;
    return root_->findLayer(id);
}

// Returns true as an error flag for the reserved ids "", "!" and "~..." or a null layer, and false
// once the layer is handed to the root at that id.
bool CStage::addLayer(const std::string& id, LayerSetPtr layer)
{
    if (id.empty() || id == "!" || isNamedId(id) || !layer)
        return true;
    root_->setLayer(id, std::move(layer));
    return false;
}

void CStage::removeLayer(const std::string& id, CVelmoraLayer::LayerMap& removedIds)
{
    if (id.empty() || id == "!" || isNamedId(id))
        return;
    // The ids under this one are collected before the layer is detached, while its subtree can
    // still be reached from the root.
    root_->collectLayers(id, removedIds);
    root_->setLayer(id, nullptr);
}

// Ends any transition; firstFrame_ is set so that the next transition draws its page on its first
// frame.
void CStage::flip()
{
    // Only a rule transition puts a mask on the transition layer, so only then is it taken off
    // again.
    if (transition_ == TRANSITION_RULE && transitionLayer_) {
        transitionLayer_->setMask(nullptr);
        transitionLayer_->setMaskTransition(-1, 0);
    }
    transition_ = TRANSITION_NONE;
    firstFrame_ = true;
    const VelmoraLayerPtr root = root_;
    root->commit();
}

void CStage::process(const LayerPointer& pointer)
{
    // During a transition nothing is processed and pointer_ keeps the previous frame's value.
    if (transition_ != TRANSITION_NONE)
        return;
    pointer_ = pointer;
    // Pinned: a handler may reset the engine (a new root) while the old tree is walked.
    const VelmoraLayerPtr root = root_;
    root->process(stageMatrix_, 1.0f, pointer);
    // The map snapshots keep the walk on the old map: editableNamed and setWidget copy a map that
    // a pass still holds, so additions or removals by a handler do not disturb the loop.
    const std::shared_ptr<Widgets> widgets = widgets_;
    for (const auto& [name, widget] : *widgets)
        widget->process(stageMatrix_, 1.0f, pointer);
    const std::shared_ptr<NamedObjects> named = named_;
    for (const auto& [name, entry] : *named)
        if (!entry.placed)
            entry.object->process(stageMatrix_, 1.0f, pointer);
}

// Draws the root's back page into the transition surface, restores the previous target and mode,
// and for a rule transition attaches the rule mask at the current vague and step.
void CStage::renderTransitionPage()
{
    if (!renderer_ || !transitionLayer_ || !transitionSurface_)
        return;
    const SurfacePtr previous = renderer_->getRenderTarget();
    const int previousMode = renderer_->getTargetMode();
    renderer_->setRenderTarget(transitionSurface_);
    renderer_->setTargetMode(1);
    root_->renderBack(stageMatrix_, 1.0f);
    if (renderer_->getTargetMode() == 1)
        renderer_->clear();
    renderer_->setRenderTarget(previous);
    renderer_->setTargetMode(previousMode);
    if (transition_ == TRANSITION_RULE) {
        transitionLayer_->setMask(ruleSurface_);
        transitionLayer_->setMaskTransition(vague_, step_);
    }
}

void CStage::render()
{
    const VelmoraLayerPtr root = root_;
    root->render(stageMatrix_, 1.0f);
    if (transition_ != TRANSITION_NONE) {
        // A lost GPU context clears every render target, the transition page with them.
        const std::uint64_t losses = getRenderTargetLosses();
        // The page is kept from the last frame unless something could have changed it. For
        // example, after the first frame a static back page with no change flags, nothing busy and
        // the same loss count is not drawn again.
        if (firstFrame_ || root->getChangeFlags() != 0 || root->isBusy(true) || losses != targetLossesSeen_)
            renderTransitionPage();
        targetLossesSeen_ = losses;
        firstFrame_ = false;
        if (transitionLayer_) {
            // The transition layer is drawn with an identity matrix, not the stage matrix, because
            // its surface already holds the page drawn with the stage matrix.
            transitionLayer_->render(CMatrix2D(), 1.0f);
            transitionLayer_->clearChangeFlags();
        }
    }
    // The flags are cleared after the check above, so the next frame's check sees only changes
    // made after this one.
    root->clearChangeFlags();
    renderExtras();
}

// Draw order sets stacking: widgets, then unplaced named objects, then the cover, then the cursor
// on top of everything.
void CStage::renderExtras()
{
    const std::shared_ptr<Widgets> widgets = widgets_;
    for (const auto& [name, widget] : *widgets) {
        widget->render(stageMatrix_, 1.0f);
        widget->clearChangeFlags();
    }
    const std::shared_ptr<NamedObjects> named = named_;
    for (const auto& [name, entry] : *named) {
        if (entry.placed)
            continue;
        entry.object->render(stageMatrix_, 1.0f);
        entry.object->clearChangeFlags();
    }
    if (cover_) {
        cover_->render(stageMatrix_, 1.0f);
        cover_->clearChangeFlags();
    }
    if (cursor_) {
        cursor_->render(stageMatrix_, 1.0f);
        cursor_->clearChangeFlags();
    }
}

std::shared_ptr<ILayer> CStage::beginTransition(
    TRANSITION type, SurfacePtr rule, std::int32_t vague, std::int32_t step)
{
    // The transition state is recorded even without a renderer, in which case no layer is
    // returned.
    transition_ = type;
    ruleSurface_ = type == TRANSITION_RULE ? std::move(rule) : nullptr;
    vague_ = vague;
    step_ = step;
    firstFrame_ = true;
    if (!renderer_)
        return nullptr;
    if (!transitionLayer_)
        transitionLayer_ = renderer_->createLayer();
    // The surface is reused while it matches the renderer's size and is made again after a resize.
    if (!transitionSurface_ || transitionSurface_->getWidth() != renderer_->getWidth()
        || transitionSurface_->getHeight() != renderer_->getHeight()) {
        transitionSurface_ = renderer_->createSurface();
        // A nonzero result from create is taken as failure, which leaves the layer with a null
        // surface.
        if (transitionSurface_
            && transitionSurface_->create(renderer_->getWidth(), renderer_->getHeight(),
                ISurface::PIXEL_A8R8G8B8, ISurface::FLAG_RENDER_TARGET)) {
            logMessage(1, "stage: the transition page surface could not be made");
            transitionSurface_.reset();
        }
    }
    if (transitionLayer_) {
        transitionLayer_->setSurface(transitionSurface_);
        // A crossfade starts fully transparent for the trans tag to fade in; a rule transition
        // starts opaque and is revealed by its mask.
        transitionLayer_->setAlpha(type == TRANSITION_CROSSFADE ? 0.0f : 1.0f);
    }
    return transitionLayer_;
}

void CStage::setTransitionStep(std::int32_t step)
{
    step_ = step;
    // The mask follows the step live only for a rule transition that has a layer.
    if (transition_ == TRANSITION_RULE && transitionLayer_)
        transitionLayer_->setMaskTransition(vague_, step_);
}

// ---- named objects and widgets

CStage::NamedObjects& CStage::editableNamed()
{
    // Copy on write: while a pass holds a snapshot the use count is at least 2, so the edit goes
    // to a fresh copy and the pass keeps walking the old map.
    if (named_.use_count() > 1)
        named_ = std::make_shared<NamedObjects>(*named_);
    return *named_;
}

DisplayObjectPtr CStage::findNamedObject(const std::string& name) const
{
    auto it = named_->find(name);
    return it == named_->end() ? nullptr : it->second.object;
}

void CStage::setNamedObject(const std::string& name, DisplayObjectPtr object)
{
    // A null object means removal.
    if (!object)
        return removeNamedObject(name);
    NamedObjects& named = editableNamed();
    named[name].object = std::move(object);
}

void CStage::removeNamedObject(const std::string& name)
{
    // Absent names return before editableNamed, so no map is copied for nothing.
    if (named_->find(name) == named_->end())
        return;
    NamedObjects& named = editableNamed();
    // A placed entry also has its wrapper removed from the tree at the same name.
    if (named[name].placed)
        root_->setLayer(name, nullptr);
    named.erase(name);
}

DisplayObjectPtr CStage::findWidget(const std::string& name) const
{
    auto it = widgets_->find(name);
    return it == widgets_->end() ? nullptr : it->second;
}

void CStage::setWidget(const std::string& name, DisplayObjectPtr widget)
{
    // Same copy on write as editableNamed; a null widget erases the entry.
    if (widgets_.use_count() > 1)
        widgets_ = std::make_shared<Widgets>(*widgets_);
    if (widget)
        (*widgets_)[name] = std::move(widget);
    else
        widgets_->erase(name);
}

void CStage::removeWidget(const std::string& name)
{
    setWidget(name, nullptr);
}

void CStage::placeWrapper(const std::string& name, const DisplayObjectPtr& object)
{
    root_->setLayer(name, std::make_shared<CVelmoraLayer>(renderer_, object));
}

// For a new name, the factory's object becomes current and is placed only for mode 1; with no
// factory or a null result it logs, returns null and leaves the current layer as it was.
DisplayObjectPtr CStage::selectMessageLayer(const std::string& name, int layeredMode)
{
    auto it = named_->find(name);
    if (it == named_->end()) {
        DisplayObjectPtr object = messageFactory_ ? messageFactory_() : nullptr;
        if (!object) {
            logMessage(1, "stage: no message layer can be made for \"%s\"", name.c_str());
            return nullptr;
        }
        NamedObject& entry = editableNamed()[name];
        entry.object = object;
        entry.placed = layeredMode == 1;
        if (entry.placed)
            placeWrapper(name, object);
        currentText_ = object;
        return object;
    }
    // Mode 0 leaves placement alone. Any other mode first unplaces a placed entry by swapping in
    // clone(true), then places it again for mode 1. For example, mode -1 on a placed layer removes
    // its wrapper, after which renderExtras draws the clone.
    if (layeredMode != 0) {
        NamedObject& entry = editableNamed()[name];
        if (entry.placed) {
            root_->setLayer(name, nullptr);
            entry.object = entry.object->clone(true);
        }
        entry.placed = layeredMode == 1;
        if (entry.placed)
            placeWrapper(name, entry.object);
    }
    currentText_ = (*named_)[name].object;
    return currentText_;
}

void CStage::reset()
{
    // Every tween recorded for a named object is stopped before the maps that name those objects
    // are emptied.
    for (auto& [name, ids] : nameTweens_)
        for (std::int32_t id : ids)
            stopTween(id);
    nameTweens_.clear();
    tagState_.reset();
    root_ = std::make_shared<CVelmoraLayer>(renderer_);
    named_ = std::make_shared<NamedObjects>();
    // Sliders live until uidel or the engine reset.
    widgets_ = std::make_shared<Widgets>();
    currentText_.reset();
    transition_ = TRANSITION_NONE;
    firstFrame_ = true;
}

} // namespace velmora
