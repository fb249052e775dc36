// The compiled-in sound output table: only the place that assembles the engine names backends.
#pragma once

#include "sound/sound_output.h"

#include <string>
#include <vector>

namespace velmora {

// The compiled-in outputs, best first: "sdl", then "null".
std::vector<SoundOutputBackend> defaultSoundOutputBackends();

// The first output that starts; with `only` set, just the backend of that name. A
// backend that fails logs one line and the next one is tried; the null output is the floor.
SoundOutputPtr chooseSoundOutput(
    const std::vector<SoundOutputBackend>& backends, const std::string& only = "");

} // namespace velmora
