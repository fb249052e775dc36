// Sequencing of queued tweens, safe against completions that end the queue itself.
#include "stage/tween_queue.h"

#include <utility>

namespace velmora {

void CTweenQueue::add(std::unique_ptr<ITween> tween)
{
    if (tween)
        tweens_.push_back(std::move(tween));
}

bool CTweenQueue::update(std::uint32_t now)
{
    while (!tweens_.empty()) {
        updating_ = true;
        const bool done = tweens_.front()->update(now);
        updating_ = false;
        if (endedWhileUpdating_) {
            endedWhileUpdating_ = false;
            tweens_.clear();
            return true;
        }
        if (!done)
            return false;
        tweens_.pop_front();
    }
    return true;
}

void CTweenQueue::end(bool finishing)
{
    // A completion run below may end the queue again: the first call does the work.
    if (ending_)
        return;
    ending_ = true;
    for (auto& tween : tweens_) {
        if (finishing)
            tween->finish();
        else
            tween->stop();
    }
    if (updating_) {
        // Keep the front tween alive until its update returns; update drops it.
        tweens_.erase(tweens_.begin() + 1, tweens_.end());
        endedWhileUpdating_ = true;
    } else {
        tweens_.clear();
    }
    ending_ = false;
}

} // namespace velmora
