// Preparing a software layer's picture: where it lands on the target, and the resampled
// copy of a transformed, clipped or masked image.
#pragma once

#include "base/geometry.h"
#include "base/matrix.h"
#include "render/soft_blend.h"

#include <cstdint>

namespace velmora {

class ISurface;

// The target pixels whose centres fall inside the bounding box of a width x height
// picture mapped by m. Rounded towards minus infinity on both edges (truncation shifted
// pictures at negative positions by a pixel). Error flag: nothing covered, or a
// non-finite matrix.
bool softDestinationRect(const CMatrix2D& m, int width, int height, TRectI& rect);

// rect intersected with (0, 0, width, height); its width or height is 0 when nothing is left.
TRectI intersectTarget(const TRectI& rect, int width, int height);

struct SoftResampleJob {
    ISurface* source = nullptr; // any pixel bits; PIXEL_A8 reads as grey
    TRectI sourceRect; // the part shown, in source pixels (may reach past the edges)
    CMatrix2D matrix; // from the part's local space to target pixels
    TRectI destination; // the target pixels to fill: out's size
    bool smooth = true; // bilinear; else the nearest pixel
    ISurface* mask = nullptr; // PIXEL_A8 of the source's size, multiplied into alpha
    std::uint32_t outside = 0; // the value of pixels that fall outside the source part
    // The most the resampler may use of the processor (AVX2: bilinear runs eight pixels at a
    // time; SSE2: one pixel at a time); SOFT_SIMD_NONE: every pixel through the scalar rule,
    // the reference for tests.
    int simdLevel = SOFT_SIMD_AVX2;
};

// Makes out a PIXEL_A8R8G8B8 surface of the destination's size (kept when it already is
// one) and fills every pixel of it: a position outside the source part (or outside the
// surface) becomes job.outside. Error flag (nothing usable: a singular or absurd matrix,
// no rows).
bool resampleImage(const SoftResampleJob& job, ISurface& out);

} // namespace velmora
