// Fuzz target: Ogg Theora headers, packets and colour conversion, with frames skipped.
#include "base/log.h"
#include "render/surface.h"
#include "sound_memory_file.h"
#include "video/theora.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    setLogSink([](int, std::string_view) {});
    std::uint32_t now = 1000;
    CTheora theora([&now] { return now; });
    auto surface = std::make_shared<CSurface>();
    if (theora.open(surface, std::make_shared<fuzz::CInputFile>(data, size, "fuzz.ogv"), true))
        return 0;
    theora.setDelayMargin(0);
    // Looping, so a bounded number of updates; one late jump makes the thread skip frames.
    for (int step = 0; step < 48 && theora.isPlaying(); ++step) {
        theora.update();
        now += step == 20 ? 700 : 33;
    }
    theora.stop();
    return 0;
}
