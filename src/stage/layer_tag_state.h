// CLayerTagState: what the layer tags keep between tags (open tweenset, transition tween,
// the captured picture, the stage's image loader).
#pragma once

#include "render/surface.h"
#include "stage/stage_images.h"
#include "stage/tween_queue.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct CLayerTagState {
    CLayerTagState() = default;
    CLayerTagState(const CLayerTagState&) = delete;
    CLayerTagState& operator=(const CLayerTagState&) = delete;
    ~CLayerTagState();

    // Engine reset: the open tweenset is dropped, the transition tween stopped.
    void reset();

    // Between tweenset and /tweenset: the queue and the ids of the layers it animates.
    std::unique_ptr<CTweenQueue> openQueue;
    std::vector<std::string> queueTargets;
    // The tween that drives the running trans; -1 when none.
    std::int32_t transitionTween = -1;
    // What takess captured, for savess.
    SurfacePtr screenshot;
    CStageImages images;
    // Completions and releases hold this weakly: a tween that outlives its stage (the tween
    // table is process-wide) must not reach into it.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};

} // namespace velmora
