// Decides whether a frame must be composed: a static stage costs neither compositing nor presenting.
#include "app/stage_redraw.h"

#include "stage/stage.h"

namespace velmora {
namespace {

// An object whose traversal stops before drawing never consumes its change flags, so those
// flags say nothing about the picture; only its turning drawn or undrawn does.
bool reachesPicture(const IDisplayObject& object, float parentAlpha)
{
    return object.getVisible() && object.getXScale() > 0.0f && object.getYScale() > 0.0f
        && object.getAlpha() * parentAlpha >= kMatrixEpsilon;
}

void visitLayer(const LayerSetPtr& layer, float parentAlpha, CStageRedraw::Signature& seen, bool& changed)
{
    bool drawn = reachesPicture(*layer, parentAlpha);
    // The layer and its shown page: a flip or a replaced layer changes one of them even when
    // every remaining object is unchanged (a removed layer leaves no flag behind).
    seen.push_back({ layer, drawn });
    seen.push_back({ layer->getShownObject(), drawn });
    if (!drawn)
        return;
    if (layer->getChangeFlags() != 0)
        changed = true;
    if (layer->getKind() != CLayerSet::KIND_CONTAINER)
        return;
    float alpha = layer->getAlpha() * parentAlpha;
    for (const auto& [name, child] : layer->getShownChildren())
        visitLayer(child, alpha, seen, changed);
}

} // namespace

bool CStageRedraw::needsRedraw(const CStage& stage)
{
    Signature seen;
    seen.reserve(last_.size() + 8);
    bool changed = false;
    if (const VelmoraLayerPtr& root = stage.getRoot()) {
        visitLayer(root, 1.0f, seen, changed);
        // A playing video draws new frames without touching any flag.
        if (root->isBusy(false))
            changed = true;
    }
    for (const auto& [name, entry] : stage.getNamedObjects()) {
        if (entry.placed || !entry.object)
            continue;
        bool drawn = reachesPicture(*entry.object, 1.0f);
        seen.push_back({ entry.object, drawn });
        if (drawn && entry.object->getChangeFlags() != 0)
            changed = true;
    }
    if (seen != last_ || pictureGeneration() != composedGeneration_)
        changed = true;
    last_ = std::move(seen);
    // The frame after a transition ends no longer shows the transition layer.
    bool transition = stage.getTransitionState() != CStage::TRANSITION_NONE;
    if (transition || lastTransition_)
        changed = true;
    lastTransition_ = transition;
    bool result = changed || forced_;
    forced_ = false;
    return result;
}

} // namespace velmora
