// CNullSoundOutput: the frame clock decides how much is mixed.
#include "sound/null/null_output.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr uint32_t kChunkFrames = 1024;

} // namespace

CNullSoundOutput::CNullSoundOutput(uint32_t sampleRate)
    : mixer(std::make_shared<CMixer>(sampleRate))
    , sampleRate(sampleRate)
    , scratch(2 * kChunkFrames)
{
}

void CNullSoundOutput::advanceClock(uint32_t now)
{
    if (!started) {
        started = true;
        lastNow = now;
        return;
    }
    // The clock is unsigned and wraps: only the difference counts.
    elapsedMs += static_cast<uint32_t>(now - lastNow);
    lastNow = now;
    // Computed from the total elapsed time, so rounding is not lost step by step: at 44100 Hz ten
    // 1 ms calls give 441 frames, not 440.
    uint64_t target = elapsedMs * sampleRate / 1000;
    // mixedFrames also counts frames from direct mixFrames calls, so those frames reduce what
    // later clock steps mix.
    if (target > mixedFrames)
        mixFrames(target - mixedFrames);
}

void CNullSoundOutput::mixFrames(uint64_t frames)
{
    while (frames > 0) {
        // Chunks of at most kChunkFrames fit the scratch buffer of 2 * kChunkFrames floats.
        uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(frames, kChunkFrames));
        mixer->mix(scratch.data(), count);
        if (capture)
            captured.insert(captured.end(), scratch.begin(), scratch.begin() + 2 * count);
        mixedFrames += count;
        frames -= count;
    }
}

std::vector<float> CNullSoundOutput::takeCaptured()
{
    std::vector<float> out;
    // The swap leaves captured empty for the next frames.
    out.swap(captured);
    return out;
}

} // namespace velmora
