// The wide resampling loops, for soft_prepare.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// A run of bilinear pixels whose four neighbours all lie inside the source, read from rows
// pitch bytes apart. Positions are the left-top neighbour's, 16.16, relative to origin: a
// picture turned on screen walks them with stepX, stepY per pixel. Every pixel of the run
// has 0 <= x < 32768 << 16 and the same for y, so 32-bit lanes hold them exactly.
struct SoftBilinearRun {
    const std::uint8_t* origin = nullptr; // four-byte pixels
    std::int32_t pitch = 0; // bytes; (rows of the run + 1) x pitch fits 31 bits
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t stepX = 0; // two's complement: a step may be negative
    std::uint32_t stepY = 0;
    std::uint32_t alphaFill = 0; // ORed into every pixel read
};

// Fills out with the run's pixels by the scalar bilinear rule, eight at a time, and returns
// how many it wrote (count rounded down to eight; 0 when the processor has no AVX2). The
// caller finishes the rest.
int bilinearRunAvx2(const SoftBilinearRun& run, std::uint32_t* out, int count);

} // namespace velmora
