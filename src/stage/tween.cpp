// Timing of a single tween: delay, easing, loops, yoyo and the completion call.
#include "stage/tween.h"

#include "stage/easing.h"

#include <cmath>
#include <limits>
#include <utility>

namespace velmora {

namespace {

// Frame times wrap after 49 days; a signed difference orders two times correctly as
// long as they are less than 24 days apart.
bool atOrBefore(std::uint32_t now, std::uint32_t mark)
{
    return static_cast<std::int32_t>(now - mark) <= 0;
}

bool atOrAfter(std::uint32_t now, std::uint32_t mark)
{
    return static_cast<std::int32_t>(now - mark) >= 0;
}

template <typename T> T toValue(double value);

template <> float toValue<float>(double value)
{
    return static_cast<float>(value);
}

template <> std::int32_t toValue<std::int32_t>(double value)
{
    // Truncated towards zero; saturated so that an overshooting curve near the int
    // limits never converts out of range.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value))
        return 0;
    if (value <= lo)
        return std::numeric_limits<std::int32_t>::min();
    if (value >= hi)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

} // namespace

template <typename T>
TTween<T>::TTween(Setter setter, double from, double to, std::uint32_t duration, std::uint32_t delay)
    : from_(from)
    , to_(to)
    , duration_(duration)
    , delay_(delay)
    , setter_(std::move(setter))
{
}

template <typename T> void TTween<T>::apply(double value)
{
    if (setter_)
        setter_(toValue<T>(value));
}

template <typename T> bool TTween<T>::complete(double finalValue)
{
    apply(finalValue);
    finished_ = true;
    // The completion may destroy what the setter targets, or register new tweens: it
    // runs last, after this tween has settled.
    if (onComplete_)
        onComplete_();
    return true;
}

template <typename T> void TTween<T>::restartCycle(std::uint32_t now)
{
    const std::uint32_t late = now - endTime_;
    // A frame a little late keeps the rhythm; one more than a cycle late starts afresh.
    startTime_ = late < duration_ ? now + loopDelay_ - late : now + loopDelay_;
    endTime_ = startTime_ + duration_;
    if (loopCount_ == 0) {
        if (yoyoCount_ != -1)
            --yoyoCount_;
        std::swap(from_, to_);
        reversed_ = !reversed_;
    } else if (loopCount_ != -1) {
        --loopCount_;
    }
}

template <typename T> bool TTween<T>::update(std::uint32_t now)
{
    if (finished_)
        return true;
    if (!started_) {
        started_ = true;
        startTime_ = now + delay_;
        endTime_ = startTime_ + duration_;
    }
    if (atOrBefore(now, startTime_)) {
        apply(from_);
        return false;
    }
    if (atOrAfter(now, endTime_)) {
        if (loopCount_ == 0 && yoyoCount_ == 0)
            return complete(to_);
        restartCycle(now);
        if (atOrBefore(now, startTime_)) {
            apply(from_);
            return false;
        }
    }
    const double t = static_cast<double>(now - startTime_);
    apply(easeValue(ease_, t, from_, to_ - from_, static_cast<double>(duration_), param1_, param2_));
    return false;
}

template <typename T> void TTween<T>::finish()
{
    if (finished_)
        return;
    // An odd number of reversals still to come ends on the start value.
    const bool endsOnFrom = yoyoCount_ > 0 && yoyoCount_ % 2 == 1;
    complete(endsOnFrom ? from_ : to_);
}

template class TTween<float>;
template class TTween<std::int32_t>;

} // namespace velmora
