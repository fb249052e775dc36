// CSdlSoundOutput: opens the device, and the callback that runs on SDL's audio thread.
#include "sound/sdl/sdl_output.h"

#include "base/log.h"

#include <SDL.h>

namespace velmora {

std::shared_ptr<CSdlSoundOutput> CSdlSoundOutput::create()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logMessage(LOG_NOTE, "sound: no audio driver (%s); sounds go to the silent output", SDL_GetError());
        return nullptr;
    }
    std::shared_ptr<CSdlSoundOutput> output(new CSdlSoundOutput());
    SDL_AudioSpec want {};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &CSdlSoundOutput::callback;
    want.userdata = output.get();
    SDL_AudioSpec have {};
    // The mixer resamples, so the device may keep its own rate; the format stays ours.
    SDL_AudioDeviceID device
        = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
        logMessage(LOG_NOTE, "sound: no audio device (%s); sounds go to the silent output", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->mixer = std::make_shared<CMixer>(static_cast<uint32_t>(have.freq));
    output->device = device;
    SDL_PauseAudioDevice(device, 0);
    return output;
}

CSdlSoundOutput::~CSdlSoundOutput()
{
    if (device == 0)
        return;
    // Closing waits for a running callback, so the mixer is no longer read afterwards.
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CSdlSoundOutput::callback(void* self, uint8_t* stream, int bytes)
{
    auto* output = static_cast<CSdlSoundOutput*>(self);
    output->mixer->mix(reinterpret_cast<float*>(stream), static_cast<uint32_t>(bytes) / (2 * sizeof(float)));
}

} // namespace velmora
