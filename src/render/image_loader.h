// Image loaders: one interface, a loader per format, and the set that picks among them.
#pragma once

#include "render/surface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CFile;

class IImageLoader {
public:
    virtual ~IImageLoader() = default;

    // The extensions the loader claims, without the dot, in lookup order.
    virtual void getExtensions(std::vector<std::string>& extensions) const = 0;
    // Error flag. Decodes the open file from its start into the surface, re-creating it with
    // the image's size and a format of the loader's choice. On failure the surface is left
    // empty (0 x 0), never half decoded.
    virtual bool load(ISurface& surface, CFile& file);
    // The same from bytes in memory. Safe to call from several threads at once.
    virtual bool decode(ISurface& surface, const std::uint8_t* data, std::size_t size) = 0;
};

using ImageLoaderPtr = std::shared_ptr<IImageLoader>;

// Reads a whole file from its start, in chunks, so a lying size never drives an allocation.
// Error flag.
bool readWholeFile(CFile& file, std::vector<std::uint8_t>& bytes);

} // namespace velmora
