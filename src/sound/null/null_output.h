// CNullSoundOutput: a silent output with a manual clock, for headless runs and tests.
#pragma once

#include "sound/sound_output.h"

#include <cstdint>
#include <vector>

namespace velmora {

// Mixes exactly as many frames as the clock says have passed, so a sound ends on the same
// frame on every run and machine.
class CNullSoundOutput : public ISoundOutput {
public:
    explicit CNullSoundOutput(uint32_t sampleRate = 48000);
    std::string getName() const override { return "null"; }
    std::shared_ptr<CMixer> getMixer() override { return mixer; }
    // The first call sets the clock's origin; later calls mix the frames elapsed since.
    void advanceClock(uint32_t now) override;
    // Mixes `frames` more frames at once, without the clock.
    void mixFrames(uint64_t frames);
    // Keeps every mixed frame (stereo interleaved floats) for tests to inspect.
    void setCapture(bool on) { capture = on; }
    std::vector<float> takeCaptured();

private:
    std::shared_ptr<CMixer> mixer;
    uint32_t sampleRate;
    bool started = false;
    uint32_t lastNow = 0;
    uint64_t elapsedMs = 0;
    uint64_t mixedFrames = 0;
    bool capture = false;
    std::vector<float> captured;
    std::vector<float> scratch;
};

} // namespace velmora
