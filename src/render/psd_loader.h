// The PSD loader: the flattened composite image of an 8-bit RGB document, our own reader.
#pragma once

#include "render/image_loader.h"

namespace velmora {

class CPsdLoader : public IImageLoader {
public:
    // With un-matte on, half-transparent pixels have the composite's white matting undone.
    explicit CPsdLoader(bool unmatte = true)
        : unmatte_(unmatte)
    {
    }

    void getExtensions(std::vector<std::string>& extensions) const override;
    bool decode(ISurface& surface, const std::uint8_t* data, std::size_t size) override;

private:
    bool unmatte_;
};

} // namespace velmora
