// The blend loops of each instruction set, for the selector in soft_blend.cpp only.
#pragma once

#include "render/soft_blend.h"

namespace velmora {

// The SSE2 loop for params, or null when that combination has none (or the build has no SSE2).
SoftBlendRow selectSse2BlendRow(const SoftBlendParams& params);
// The AVX2 loop for params, or null. The caller checks that the processor runs AVX2.
SoftBlendRow selectAvx2BlendRow(const SoftBlendParams& params);
// Whether the build carries AVX2 loops and the processor runs them.
bool avx2Usable();

} // namespace velmora
