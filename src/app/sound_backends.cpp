// Picks the sound output from the backend table, best first, falling through on failure.
#include "app/sound_backends.h"

#include "sound/null/null_output.h"
#include "sound/sdl/sdl_output.h"

namespace velmora {

std::vector<SoundOutputBackend> defaultSoundOutputBackends()
{
    return {
        { "sdl", [] { return SoundOutputPtr(CSdlSoundOutput::create()); } },
        { "null", [] { return SoundOutputPtr(std::make_shared<CNullSoundOutput>()); } },
    };
}

SoundOutputPtr chooseSoundOutput(const std::vector<SoundOutputBackend>& backends, const std::string& only)
{
    for (const SoundOutputBackend& backend : backends) {
        if (!only.empty() && backend.name != only)
            continue;
        // A backend that fails says why in its own single log line.
        if (SoundOutputPtr output = backend.create ? backend.create() : nullptr)
            return output;
    }
    // The null output cannot fail; it is the floor under every table.
    return std::make_shared<CNullSoundOutput>();
}

} // namespace velmora
