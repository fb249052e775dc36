// The software compositor's per-pixel blend rules: one inner loop per target kind, layer
// mode, source kind and full or partial layer alpha.
#pragma once

#include <cstdint>

namespace velmora {

class ISurface;

// Layer modes as the compositor reads them (3 keys out one RGB colour).
enum SOFT_LAYER_MODE : int {
    SOFT_MODE_NORMAL = 0,
    SOFT_MODE_ADD = 1,
    SOFT_MODE_MULTIPLY = 2,
    SOFT_MODE_COLOR_KEY = 3,
    SOFT_MODE_SCREEN = 4,
};

// What one blend call needs to pick its inner loop.
struct SoftBlendParams {
    bool targetAlpha = false; // the target keeps alpha (PIXEL_A8R8G8B8)
    int layerMode = SOFT_MODE_NORMAL;
    bool sourceAlpha = false; // source pixels carry alpha (else their fourth byte is ignored)
    int alpha = 255; // the layer alpha A, 0..255
    std::uint32_t colorKey = 0;
};

// Blends count B, G, R, A pixels of source into dest. On targets without alpha the fourth
// byte of dest is left as it was, except by the plain opaque copy.
using SoftBlendRow
    = void (*)(std::uint8_t* dest, const std::uint8_t* source, int count, const SoftBlendParams& params);

// The instruction sets the blend loops are written for, slowest first.
enum SOFT_SIMD_LEVEL : int {
    SOFT_SIMD_NONE = 0,
    SOFT_SIMD_SSE2 = 1,
    SOFT_SIMD_AVX2 = 2,
};

// The best level this processor runs: AVX2 is asked of the processor once, at run time, so
// one binary serves machines with and without it.
int softSimdLevel();

// The inner loop for params: the best SIMD loop the processor runs, else the scalar rule.
SoftBlendRow selectBlendRow(const SoftBlendParams& params);
// The scalar rule alone: the reference the SIMD loops must match bit for bit.
SoftBlendRow selectScalarBlendRow(const SoftBlendParams& params);
// The best SIMD loop for params, or null when that combination has none.
SoftBlendRow selectSimdBlendRow(const SoftBlendParams& params);
// The loop of exactly that level for params, or null when the level has none for them or
// the processor lacks it (SOFT_SIMD_NONE gives the scalar rule).
SoftBlendRow selectBlendRowAt(const SoftBlendParams& params, int level);

// Layer alpha in 0..1 as the byte the rules use: floor(a x 255 + 0.5), clamped.
int softLayerAlpha(float alpha);

// Blends the width x height block of source at (sourceX, sourceY) into target at
// (targetX, targetY). The block must lie inside both surfaces; both must be 4-byte
// surfaces with accessible rows. Error flag.
bool blendBlock(ISurface& target, int targetX, int targetY, ISurface& source, int sourceX, int sourceY,
    int width, int height, const SoftBlendParams& params);

// The first layer drawn into a target still to be cleared: its pixels unchanged; an
// opaque source into a target with alpha becomes fully opaque there. Error flag.
bool copyBlock(ISurface& target, int targetX, int targetY, ISurface& source, int sourceX, int sourceY,
    int width, int height, bool sourceAlpha);

} // namespace velmora
