// Fuzz target: JPEG decoding, alone or with a second JPEG as the alpha plane.
#include "base/log.h"
#include "render/jpeg_loader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velmora::setLogSink([](int, std::string_view) {});
    velmora::CJpg jpg;
    velmora::CSurface surface;
    // The first byte picks the mode; with an alpha plane the next two give where it starts.
    if (size >= 3 && (data[0] & 1)) {
        const size_t split = 3 + ((size_t(data[1]) << 8 | data[2]) % (size - 2));
        jpg.decodeJpeg(surface, data + 3, split - 3, data + split, size - split);
        return 0;
    }
    jpg.decode(surface, size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    return 0;
}
