// CSdlSoundOutput: one SDL2 audio device in callback mode pulling from the mixer.
#pragma once

#include "sound/sound_output.h"

#include <cstdint>

namespace velmora {

// Float stereo at the device's own rate (48 kHz asked). SDL's headers stay in the .cpp.
class CSdlSoundOutput : public ISoundOutput {
public:
    // Null, with one log line, when no device opens (SDL picks ALSA by default, which fails
    // on machines without sound hardware).
    static std::shared_ptr<CSdlSoundOutput> create();
    ~CSdlSoundOutput() override;
    CSdlSoundOutput(const CSdlSoundOutput&) = delete;
    CSdlSoundOutput& operator=(const CSdlSoundOutput&) = delete;
    std::string getName() const override { return "sdl"; }
    std::shared_ptr<CMixer> getMixer() override { return mixer; }

private:
    CSdlSoundOutput() = default;
    static void callback(void* self, uint8_t* stream, int bytes);

    uint32_t device = 0;
    std::shared_ptr<CMixer> mixer;
};

} // namespace velmora
