// Fuzz target: the .mja frame table and frame decoding, played through and looped.
#include "base/log.h"
#include "render/surface.h"
#include "sound_memory_file.h"
#include "video/mja.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    setLogSink([](int, std::string_view) {});
    std::uint32_t now = 1000;
    for (bool loop : { false, true }) {
        CMja mja([&now] { return now; });
        auto surface = std::make_shared<CSurface>();
        if (mja.open(surface, std::make_shared<fuzz::CInputFile>(data, size, "fuzz.mja"), loop))
            return 0;
        // Every frame of a short table, and a jump far ahead.
        for (int step = 0; step < 40 && mja.isPlaying(); ++step) {
            mja.update();
            now += 37;
        }
        now += 100000;
        mja.update();
    }
    return 0;
}
