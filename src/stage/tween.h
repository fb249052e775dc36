// Tweens: one value animated from a start to an end value over time.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

// Everything the tween table holds. Times are the frame clock in milliseconds; it is
// unsigned and wraps, so tweens compare times by their difference, never by size.
class ITween {
public:
    virtual ~ITween() = default;
    // Advances to now; true when the tween has ended and may be destroyed.
    virtual bool update(std::uint32_t now) = 0;
    // Ends at once, leaving the value where it is and calling no completion.
    virtual void stop() = 0;
    // Ends at once with the final value, and calls the completion.
    virtual void finish() = 0;
};

// Instantiated for float (the display properties) and int32 (volumes, rule steps).
template <typename T> class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Completion = std::function<void()>;

    TTween(Setter setter, double from, double to, std::uint32_t duration, std::uint32_t delay);

    bool update(std::uint32_t now) override;
    void stop() override { finished_ = true; }
    void finish() override;

    void setEase(std::int32_t ease) { ease_ = ease; }
    // Overshoot of the back curves, amplitude of the elastic ones (0 = default).
    void setParam1(double v) { param1_ = v; }
    // Period of the elastic curves (0 = default).
    void setParam2(double v) { param2_ = v; }
    // Further repetitions; -1 repeats forever.
    void setLoopCount(std::int32_t n) { loopCount_ = n; }
    // Further reversals; -1 forever. Only used when the loop count is 0.
    void setYoyoCount(std::int32_t n) { yoyoCount_ = n; }
    void setLoopDelay(std::uint32_t ms) { loopDelay_ = ms; }
    void setOnComplete(Completion onComplete) { onComplete_ = std::move(onComplete); }

    std::int32_t getEase() const { return ease_; }
    double getParam1() const { return param1_; }
    double getParam2() const { return param2_; }
    double getFrom() const { return from_; }
    double getTo() const { return to_; }
    std::uint32_t getDuration() const { return duration_; }
    std::uint32_t getDelay() const { return delay_; }
    std::int32_t getLoopCount() const { return loopCount_; }
    std::int32_t getYoyoCount() const { return yoyoCount_; }
    std::uint32_t getLoopDelay() const { return loopDelay_; }
    bool isReversed() const { return reversed_; }
    bool isFinished() const { return finished_; }

private:
    void apply(double value);
    bool complete(double finalValue);
    void restartCycle(std::uint32_t now);

    std::int32_t ease_ = 0;
    double param1_ = 0.0;
    double param2_ = 0.0;
    double from_;
    double to_;
    std::uint32_t duration_;
    std::uint32_t delay_;
    std::uint32_t startTime_ = 0;
    std::uint32_t endTime_ = 0;
    std::int32_t loopCount_ = 0;
    std::int32_t yoyoCount_ = 0;
    std::uint32_t loopDelay_ = 0;
    bool reversed_ = false;
    // Kept apart from startTime: a clock reading 0 (or wrapping to it) is a real time.
    bool started_ = false;
    bool finished_ = false;
    Setter setter_;
    Completion onComplete_;
};

extern template class TTween<float>;
extern template class TTween<std::int32_t>;

using CFloatTween = TTween<float>;
using CIntTween = TTween<std::int32_t>;

} // namespace velmora
