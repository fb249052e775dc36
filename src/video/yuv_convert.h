// Y'CbCr to B, G, R, A surface rows through fixed-point tables (full-range BT.601).
#pragma once

#include "render/surface.h"

#include <cstdint>

namespace velmora {

struct YuvPlane {
    const std::uint8_t* data = nullptr;
    int stride = 0;
};

// The three planes of a decoded frame in frame coordinates; chroma is subsampled by
// 1 << shiftX across and 1 << shiftY down (4:2:0 is 1, 1).
struct YuvFrame {
    YuvPlane luma;
    YuvPlane cb;
    YuvPlane cr;
    int shiftX = 1;
    int shiftY = 1;
};

// Converts the width x height picture at (picX, picY) of frame into the first rows of an
// A8R8G8B8 surface at least that big. alpha, when given, is a plane already positioned at
// the picture's origin whose bytes become the alpha; otherwise alpha is 255.
// Offsets may be odd: chroma is always sampled at the frame position of each pixel.
void convertYuvToSurface(const YuvFrame& frame, int picX, int picY, int width, int height,
    const YuvPlane* alpha, ISurface& surface);

} // namespace velmora
