// Fuzz target: the WAVE reader, and a player streaming whatever opened on the null output.
#include "base/log.h"
#include "sound/null/null_output.h"
#include "sound/sound_player.h"
#include "sound/wave.h"
#include "sound_memory_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    setLogSink([](int, std::string_view) {});
    auto wave = std::make_shared<CWave>();
    // open returns true on failure, which ends the run.
    if (wave->open(std::make_shared<fuzz::CInputFile>(data, size, "fuzz_a.wav")))
        return 0;
    // A reported length larger than the input byte count traps.
    if (wave->getLength() > size)
        __builtin_trap();
    auto output = std::make_shared<CNullSoundOutput>(8000);
    // The player's clock always returns 1.
    CSoundPlayer player(output, [] { return 1u; });
    // Both open and play must return false before the player is streamed.
    if (!player.open(wave, false, 50) && !player.play(false)) {
        // At most 40 rounds, each mixing 200 frames and then updating, ending early once getState
        // returns 0.
        for (int i = 0; i < 40 && player.getState() != 0; ++i) {
            output->mixFrames(200);
            player.update();
        }
    }
    return 0;
}
