// CAnimationClock: the frame clock animated content reads, which the stage can pause.
#pragma once

#include <cstdint>

namespace velmora {

// Fed with the interpreter's frame time, never the system time, so animations follow
// the frame clock (and a headless run is reproducible). While paused it stands still;
// on resume the paused span is left out, so an animation continues where it stood.
class CAnimationClock {
public:
    void setFrameTime(std::uint32_t now) { frameTime_ = now; }
    std::uint32_t now() const { return (paused_ ? pausedAt_ : frameTime_) - pausedTotal_; }
    void pause()
    {
        if (paused_)
            return;
        paused_ = true;
        pausedAt_ = frameTime_;
    }
    void resume()
    {
        if (!paused_)
            return;
        paused_ = false;
        pausedTotal_ += frameTime_ - pausedAt_;
    }

private:
    std::uint32_t frameTime_ = 0;
    std::uint32_t pausedAt_ = 0;
    std::uint32_t pausedTotal_ = 0;
    bool paused_ = false;
};

} // namespace velmora
