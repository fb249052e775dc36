// Frame animation: which frame shows at the clock's time, looping and the end of a cycle.
#include "stage/animation_layer.h"

#include <algorithm>

namespace velmora {

CAnimationLayer::CAnimationLayer(std::shared_ptr<const CAnimationClock> clock)
    : clock_(std::move(clock))
{
}

DisplayObjectPtr CAnimationLayer::clone(bool copyState) const
{
    auto copy = std::make_shared<CAnimationLayer>(clock_);
    if (!copyState)
        return copy;
    copy->copyDisplayState(*this);
    copy->frames_ = frames_;
    copy->startTime_ = startTime_;
    copy->started_ = started_;
    copy->currentKey_ = currentKey_;
    copy->loopCount_ = loopCount_;
    return copy;
}

void CAnimationLayer::setSingleFrame(DisplayObjectPtr object)
{
    frames_.clear();
    frames_[0] = std::move(object);
    startTime_ = 0;
    started_ = false;
    currentKey_ = 0;
    loopCount_ = -1;
    addChangeFlags(CHANGE_APPEARANCE);
}

void CAnimationLayer::addFrame(std::int32_t time, DisplayObjectPtr object)
{
    frames_[time] = std::move(object);
}

DisplayObjectPtr CAnimationLayer::getShownFrame() const
{
    auto it = frames_.find(currentKey_);
    return it == frames_.end() ? nullptr : it->second;
}

bool CAnimationLayer::restartCycle(std::int32_t endKey, std::uint32_t elapsed)
{
    // An end marker at 0 or before would restart the cycle without time passing, for
    // ever: such an animation stops on its last frame instead.
    if (loopCount_ == 0 || endKey <= 0) {
        loopCount_ = 0;
        return false;
    }
    const std::uint32_t cycle = std::uint32_t(endKey);
    // Whole cycles are skipped at once: after a long pause a short loop catches up in
    // one step, not one cycle per iteration.
    std::uint32_t cycles = std::max<std::uint32_t>(1, elapsed / cycle);
    if (loopCount_ > 0) {
        cycles = std::min<std::uint32_t>(cycles, std::uint32_t(loopCount_));
        loopCount_ -= std::int32_t(cycles);
    }
    startTime_ += cycles * cycle;
    currentKey_ = 0;
    return true;
}

void CAnimationLayer::advance()
{
    const std::uint32_t now = clock_ ? clock_->now() : 0;
    if (!started_) {
        started_ = true;
        startTime_ = now;
    }
    bool again = true;
    while (again) {
        again = false;
        const std::int64_t elapsed = std::int64_t(std::uint32_t(now - startTime_));
        for (auto it = frames_.lower_bound(currentKey_);
             it != frames_.end() && std::int64_t(it->first) <= elapsed; ++it) {
            if (!it->second) {
                again = restartCycle(it->first, std::uint32_t(elapsed));
                break;
            }
            if (it->first != currentKey_)
                addChangeFlags(CHANGE_APPEARANCE);
            currentKey_ = it->first;
        }
    }
}

float CAnimationLayer::getWidth() const
{
    DisplayObjectPtr frame = getShownFrame();
    return frame ? frame->getWidth() : 0.0f;
}

float CAnimationLayer::getHeight() const
{
    DisplayObjectPtr frame = getShownFrame();
    return frame ? frame->getHeight() : 0.0f;
}

float CAnimationLayer::getRight() const
{
    DisplayObjectPtr frame = getShownFrame();
    return frame ? frame->getRight() : 0.0f;
}

float CAnimationLayer::getBottom() const
{
    DisplayObjectPtr frame = getShownFrame();
    return frame ? frame->getBottom() : 0.0f;
}

std::uint32_t CAnimationLayer::getChangeFlags() const
{
    // The compositor asks before drawing: a frame change must show up as a change.
    if (!(CDisplayObject::getChangeFlags() & CHANGE_APPEARANCE))
        const_cast<CAnimationLayer*>(this)->advance();
    return CDisplayObject::getChangeFlags();
}

void CAnimationLayer::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t, const LayerPointer& pointer)
{
    advance();
    if (DisplayObjectPtr frame = getShownFrame())
        frame->process(worldMatrix, alpha, pointer);
}

void CAnimationLayer::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    advance();
    if (DisplayObjectPtr frame = getShownFrame())
        frame->render(worldMatrix, alpha);
}

} // namespace velmora
