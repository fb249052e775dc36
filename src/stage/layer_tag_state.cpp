// The layer tags' state: dropping it stops what still points into the stage.
#include "stage/layer_tag_state.h"

#include "stage/tween_table.h"

namespace velmora {

CLayerTagState::~CLayerTagState()
{
    reset();
}

void CLayerTagState::reset()
{
    if (openQueue)
        openQueue->stop();
    openQueue.reset();
    queueTargets.clear();
    if (transitionTween >= 0)
        stopTween(transitionTween);
    transitionTween = -1;
    // Tweens already in the table that still hold the old token stop touching the stage.
    alive = std::make_shared<int>(0);
}

} // namespace velmora
