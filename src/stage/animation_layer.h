// CAnimationLayer: a display object that flips through timed frames.
#pragma once

#include "stage/animation_clock.h"
#include "stage/display_object.h"

#include <cstdint>
#include <map>
#include <memory>

namespace velmora {

class CAnimationLayer : public CDisplayObject {
public:
    // Start time in ms -> frame; an entry without object ends the cycle.
    using Frames = std::map<std::int32_t, DisplayObjectPtr>;

    explicit CAnimationLayer(std::shared_ptr<const CAnimationClock> clock);

    DisplayObjectPtr clone(bool copyState) const override;

    void setSingleFrame(DisplayObjectPtr object);
    void addFrame(std::int32_t time, DisplayObjectPtr object);
    // -1 loops forever.
    void setLoopCount(std::int32_t n) { loopCount_ = n; }
    std::int32_t getLoopCount() const { return loopCount_; }
    const Frames& getFrames() const { return frames_; }
    // The frame shown now, or null.
    DisplayObjectPtr getShownFrame() const;

    // Moves to the frame the clock asks for.
    void advance();

    float getWidth() const override;
    float getHeight() const override;
    float getRight() const override;
    float getBottom() const override;
    std::uint32_t getChangeFlags() const override;
    void onProcess(
        const CMatrix2D& worldMatrix, float alpha, std::uint32_t flags, const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t flags) override;

private:
    // Handles the end entry of key endKey; false when the animation stops there.
    bool restartCycle(std::int32_t endKey, std::uint32_t elapsed);

    std::shared_ptr<const CAnimationClock> clock_;
    Frames frames_;
    std::uint32_t startTime_ = 0;
    bool started_ = false;
    std::int32_t currentKey_ = 0;
    std::int32_t loopCount_ = -1;
};

} // namespace velmora
