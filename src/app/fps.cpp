// CFps: sleep what is left of the frame, carry the fraction, skip drawing when late.
#include "app/fps.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace velmora {
namespace {

// A stall this long restarts pacing rather than racing through catch-up frames.
constexpr uint32_t kStallMilliseconds = 1000;

} // namespace

uint32_t monotonicMilliseconds()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void sleepMilliseconds(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

CFps::CFps()
    : CFps(monotonicMilliseconds, sleepMilliseconds)
{
}

CFps::CFps(Clock clock, Sleep sleep)
    : clock(std::move(clock))
    , sleep(std::move(sleep))
{
}

void CFps::setRate(int newRate)
{
    rate = newRate > 0 ? newRate : 60;
    frameDuration = 1000.0f / static_cast<float>(rate);
}

void CFps::restart(uint32_t now)
{
    carry = 0;
    late = false;
    freeRun = false;
    reference = now;
    hasReference = true;
    frameDuration = 1000.0f / static_cast<float>(rate);
}

void CFps::sleepRest(float rest, uint32_t now)
{
    sleep(static_cast<uint32_t>(std::floor(rest)));
    uint32_t woke = clock();
    // Oversleeping shows up as a smaller carry and shortens the next frame.
    carry = rest - static_cast<float>(woke - now);
    reference = woke;
    frameTime = woke;
    late = false;
}

void CFps::wait()
{
    uint32_t now = clock();
    frameTime = now;
    if (freeRun) {
        hasReference = false;
        late = false;
        return;
    }
    if (!hasReference) {
        reference = now;
        hasReference = true;
        late = false;
        return;
    }
    // Unsigned difference: right across the wrap of the 32-bit clock.
    uint32_t elapsed = now - reference;
    if (elapsed >= kStallMilliseconds) {
        restart(now);
        return;
    }
    float rest = frameDuration + carry - static_cast<float>(elapsed);
    if (rest < 0) {
        // The reference stays, so the deficit accumulates until the loop catches up.
        carry = frameDuration + carry;
        late = true;
    } else if (rest < 1) {
        reference = now;
        carry = rest;
        late = false;
    } else {
        sleepRest(rest, now);
    }
}

} // namespace velmora
