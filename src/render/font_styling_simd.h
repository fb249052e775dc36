// The over rule of styled glyphs for whole rows, eight pixels at a time where the processor can.
#pragma once

#include <cstdint>

namespace velmora {

// compositeOver of source (blue, green, red) at alphas[x] onto the pixel words row[x], x < count,
// byte for byte. ontoClear, when given, holds the results over a clear pixel for alphas 1 to 255,
// looked up for runs of clear pixels. Error flag: true (and nothing done) when the build or the
// processor has no AVX2.
bool overRowAvx2(uint32_t* row, const uint8_t* alphas, int count, const uint8_t source[3],
    const uint32_t* ontoClear = nullptr);

} // namespace velmora
