// The over rule of styled glyphs for whole rows, eight pixels at a time where the processor can.
#pragma once

#include <cstdint>

namespace velmora {

// compositeOver of source (blue, green, red) at alphas[x] onto the pixel words row[x], x < count,
// byte for byte. Error flag: true (and nothing done) when the build or the processor has no AVX2.
bool overRowAvx2(uint32_t* row, const uint8_t* alphas, int count, const uint8_t source[3]);

} // namespace velmora
