// The JPEG loader (libjpeg-turbo), with the optional greyscale alpha JPEG.
#pragma once

#include "render/image_loader.h"

namespace velmora {

class CJpg : public IImageLoader {
public:
    void getExtensions(std::vector<std::string>& extensions) const override;
    bool decode(ISurface& surface, const std::uint8_t* data, std::size_t size) override;

    // Error flag. With alpha data (a JPEG of the same size, read as greyscale) the surface
    // is PIXEL_A8R8G8B8 with those bytes as alpha. The video decoder calls this per frame.
    // Keeps no state between calls, so the frame and loading threads may both decode.
    bool decodeJpeg(ISurface& surface, const std::uint8_t* data, std::size_t size, const std::uint8_t* alpha,
        std::size_t alphaSize);
};

} // namespace velmora
