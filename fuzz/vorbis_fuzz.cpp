// Fuzz target: Ogg Vorbis decoding from the in-memory copy (preload), rewind included.
#include "base/log.h"
#include "sound/vorbis.h"
#include "sound_memory_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace velmora;
    setLogSink([](int, std::string_view) {});
    CVorbis vorbis;
    if (vorbis.open(std::make_shared<fuzz::CInputFile>(data, size, "fuzz.ogg")))
        return 0;
    vorbis.preload();
    static char buffer[16384];
    for (int pass = 0; pass < 2; ++pass) {
        // Bounded: a damaged stream may claim any length, but must keep producing sane counts.
        for (int i = 0; i < 64; ++i) {
            int32_t got = vorbis.read(buffer, sizeof buffer);
            if (got > static_cast<int32_t>(sizeof buffer))
                __builtin_trap();
            if (got <= 0)
                break;
        }
        vorbis.rewind();
    }
    return 0;
}
