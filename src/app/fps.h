// CFps: the frame pacer that holds the loop at its target rate on a millisecond clock.
#pragma once

#include <cstdint>
#include <functional>

namespace velmora {

class CFps {
public:
    // The clock is a monotonic millisecond counter that may wrap at 2^32; the sleep waits
    // at least the given milliseconds. Both are injectable so tests can drive time.
    using Clock = std::function<uint32_t()>;
    using Sleep = std::function<void(uint32_t milliseconds)>;

    CFps(); // the process's monotonic clock and a real sleep
    CFps(Clock clock, Sleep sleep);

    // 0 or less means 60.
    void setRate(int rate);
    int getRate() const { return rate; }

    // Paces one frame: sleeps for what is left of it, or marks the frame late.
    void wait();

    uint32_t getFrameTime() const { return frameTime; }
    bool isLate() const { return late; }
    float getCarry() const { return carry; }
    // While skipping the loop runs unpaced.
    void setFreeRun(bool on) { freeRun = on; }
    bool isFreeRun() const { return freeRun; }

private:
    void restart(uint32_t now);
    void sleepRest(float rest, uint32_t now);

    Clock clock;
    Sleep sleep;
    int rate = 60;
    float frameDuration = 1000.0f / 60;
    uint32_t frameTime = 0;
    uint32_t reference = 0;
    // Kept apart from the reference so a clock that wraps onto exactly 0 still paces.
    bool hasReference = false;
    float carry = 0;
    bool late = false;
    bool freeRun = false;
};

// Milliseconds of the process's monotonic clock, truncated to 32 bits.
uint32_t monotonicMilliseconds();
void sleepMilliseconds(uint32_t milliseconds);

} // namespace velmora
