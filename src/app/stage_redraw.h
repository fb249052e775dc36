// CStageRedraw: tells the window whether the stage's picture may differ from the last one drawn.
#pragma once

#include <vector>

#include "stage/display_object.h"

namespace velmora {

class CStage;

class CStageRedraw {
public:
    // True when the stage must be composed again: the first frame, a forced redraw, a running
    // transition or video, a drawn object with change flags, or a shown tree whose objects
    // (or whether each is drawn) differ from the last call's. Call once per drawn frame,
    // before the stage renders (rendering consumes the change flags this reads).
    bool needsRedraw(const CStage& stage);
    // After a resize, an exposure without a kept picture, or a new renderer.
    void forceRedraw() { forced_ = true; }

    // One visited object and whether it reaches the picture. The references keep the objects
    // alive until the next call, so a new object can never reuse a remembered address.
    struct Entry {
        DisplayObjectPtr object;
        bool drawn = false;
        bool operator==(const Entry& other) const { return object == other.object && drawn == other.drawn; }
    };
    using Signature = std::vector<Entry>;

private:
    bool forced_ = true;
    bool lastTransition_ = false;
    Signature last_;
};

}  // namespace velmora
