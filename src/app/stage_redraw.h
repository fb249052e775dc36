// CStageRedraw: tells the window whether the stage's picture may differ from the last one drawn.
#pragma once

#include "stage/display_object.h"

#include <cstdint>
#include <vector>

namespace velmora {

class CStage;

class CStageRedraw {
public:
    // True when the stage must be composed again: the first frame, a forced redraw, a running
    // transition or video, a drawn object with change flags, any picture change counted since
    // the last compose (text printed, revealed or cleared, tweens, links, the glyph), or a
    // shown tree whose objects (or whether each is drawn) differ from the last call's. Call
    // once per drawn frame, before the stage renders (rendering consumes the change flags
    // this reads), and composed() after it.
    bool needsRedraw(const CStage& stage);
    // The picture now shows every change counted so far; whatever the compose itself counted
    // (objects it made on the way) belongs to that picture too.
    void composed() { composedGeneration_ = pictureGeneration(); }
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
    std::uint64_t composedGeneration_ = 0;
    Signature last_;
};

} // namespace velmora
