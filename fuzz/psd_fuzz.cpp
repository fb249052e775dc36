// Fuzz target: PSD composite decoding, with and without un-matting.
#include "base/log.h"
#include "render/psd_loader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::setLogSink([](int, std::string_view) {});
    velmora::CPsdLoader psd(size % 2 == 0);
    velmora::CSurface surface;
    psd.decode(surface, data, size);
    return 0;
}
