// Surfaces of a given renderer filled from a function of the pixel position, for the GPU tests.
#pragma once

#include "render/renderer.h"
#include "render/surface.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace velmora {

using PixelFn = std::function<std::uint32_t(int x, int y)>;

// An A8 surface takes the low byte of each value; the others the whole 32-bit pixel.
inline SurfacePtr makeSurface(
    IGraphicsRenderer& renderer, int width, int height, int bits, const PixelFn& pixels)
{
    SurfacePtr surface = renderer.createSurface();
    EXPECT_FALSE(surface->create(width, height, bits, 0));
    surface->lock();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = surface->getLine(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = pixels(x, y);
            if (bits == ISurface::PIXEL_A8)
                row[x] = std::uint8_t(value);
            else
                std::memcpy(row + x * 4, &value, 4);
        }
    }
    return surface;
}

} // namespace velmora
