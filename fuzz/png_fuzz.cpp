// Fuzz target: PNG decoding, and writing back whatever decoded.
#include "base/log.h"
#include "render/png_loader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::setLogSink([](int, std::string_view) {});
    velmora::CPng png;
    // With chunk CRC checks turned off, mutated inputs are not rejected on their checksums, so
    // their damaged chunk contents go on to the decoder itself.
    png.setCrcChecks(false);
    velmora::CSurface surface;
    // decode returns true on failure, so the write-back below runs only for a surface that
    // decoded; the encoded output itself is never checked.
    if (!png.decode(surface, data, size)) {
        velmora::CPng::COutputBuffer counter(0);
        png.savePng(surface, counter, 1);
    }
    return 0;
}
