// AVX2 inner loops for normal blending onto opaque targets, bit-identical to the scalar rules.
// Only these functions are compiled for AVX2; the selector asks the processor before use.
#include "render/soft_blend_simd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif

namespace velmora {

#ifdef VELMORA_AVX2
namespace {

// The same lerp as the SSE2 loops, eight pixels at a time: (d (256 - w) + s w) >> 8 is
// d + floor((s - d) w / 256), and (s - d) 128 times 2 w, high half, is exactly that floor in one
// signed multiply: both factors fit sixteen bits. The alpha lane has weight 0, so it keeps d.
// Weights come in doubled (2 w).
VELMORA_AVX2 inline __m256i lerp16(__m256i d, __m256i s, __m256i doubledWeight)
{
    return _mm256_add_epi16(
        d, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s, d), 7), doubledWeight));
}

// Each pixel's alpha word, doubled, copied into its three colour words, 0 in its alpha word.
VELMORA_AVX2 inline __m256i alphaWeights(__m256i pixels16)
{
    const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1, 6, 7, 6,
        7, 6, 7, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1);
    const __m256i weights = _mm256_shuffle_epi8(pixels16, spread);
    return _mm256_add_epi16(weights, weights);
}

inline int lerpByte(int d, int s, int w)
{
    return (d * (256 - w) + s * w) >> 8;
}

inline void tailPixel(std::uint8_t* d, const std::uint8_t* s, int layerAlpha, bool sourceAlpha)
{
    for (int c = 0; c < 3; ++c) {
        int value = layerAlpha < 255 ? lerpByte(d[c], s[c], layerAlpha) : s[c];
        if (sourceAlpha)
            value = lerpByte(d[c], value, s[3]);
        d[c] = std::uint8_t(value);
    }
}

// Eight pixels. LayerPartial: A below 255 applies first; SourceAlpha: then each pixel's own
// alpha.
template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX2 inline void blendEight(std::uint8_t* d, const std::uint8_t* s, __m256i layerWeights)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    if (SourceAlpha
        && _mm256_movemask_epi8(
               _mm256_cmpeq_epi32(_mm256_and_si256(source, _mm256_set1_epi32(int(0xFF000000u))), zero))
            == -1)
        return; // eight transparent pixels change nothing
    const __m256i dest = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i sLow = _mm256_unpacklo_epi8(source, zero);
    const __m256i sHigh = _mm256_unpackhi_epi8(source, zero);
    const __m256i dLow = _mm256_unpacklo_epi8(dest, zero);
    const __m256i dHigh = _mm256_unpackhi_epi8(dest, zero);
    __m256i low = sLow;
    __m256i high = sHigh;
    if (LayerPartial) {
        low = lerp16(dLow, low, layerWeights);
        high = lerp16(dHigh, high, layerWeights);
    }
    if (SourceAlpha) {
        low = lerp16(dLow, low, alphaWeights(sLow));
        high = lerp16(dHigh, high, alphaWeights(sHigh));
    }
    // Unpacking and packing both work within 128-bit halves, so the order comes back.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_packus_epi16(low, high));
}

template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX2 void normalRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const auto a = std::int16_t(2 * p.alpha);
    const __m256i layerWeights = _mm256_setr_epi16(a, a, a, 0, a, a, a, 0, a, a, a, 0, a, a, a, 0);
    int i = 0;
    // Two groups an iteration keep more loads in flight.
    for (; i + 16 <= count; i += 16, d += 64, s += 64) {
        blendEight<SourceAlpha, LayerPartial>(d, s, layerWeights);
        blendEight<SourceAlpha, LayerPartial>(d + 32, s + 32, layerWeights);
    }
    for (; i + 8 <= count; i += 8, d += 32, s += 32)
        blendEight<SourceAlpha, LayerPartial>(d, s, layerWeights);
    for (; i < count; ++i, d += 4, s += 4)
        tailPixel(d, s, LayerPartial ? p.alpha : 255, SourceAlpha);
}

} // namespace

bool avx2Usable()
{
    static const bool usable = __builtin_cpu_supports("avx2");
    return usable;
}

SoftBlendRow selectAvx2BlendRow(const SoftBlendParams& p)
{
    if (p.targetAlpha || p.layerMode != SOFT_MODE_NORMAL || p.alpha <= 0)
        return nullptr;
    const bool partial = p.alpha < 255;
    if (p.sourceAlpha)
        return partial ? &normalRow<true, true> : &normalRow<true, false>;
    return partial ? &normalRow<false, true> : nullptr; // the full opaque case is a row copy
}

#else

bool avx2Usable()
{
    return false;
}

SoftBlendRow selectAvx2BlendRow(const SoftBlendParams&)
{
    return nullptr;
}

#endif

} // namespace velmora
