// SSE2 inner loops for normal blending onto opaque targets, bit-identical to the scalar rules.
#include "render/soft_blend_simd.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora {

#ifdef __SSE2__
namespace {

// Every normal rule on an opaque target is d + floor(w (s - d) / 256) for a weight w in
// 0..255, which equals (d (256 - w) + s w) >> 8: no term goes negative and none passes
// 65280, so sixteen-bit lanes hold it exactly. The fourth lane gets weight 0 and keeps d.

inline __m128i lerp16(__m128i d, __m128i s, __m128i w)
{
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), w);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inverse), _mm_mullo_epi16(s, w)), 8);
}

// Each pixel's alpha word copied into its three colour words, 0 in its alpha word.
inline __m128i alphaWeights(__m128i pixels16)
{
    __m128i w = _mm_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3));
    w = _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_and_si128(w, _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
}

inline int lerpByte(int d, int s, int w)
{
    return (d * (256 - w) + s * w) >> 8;
}

// The scalar tails, in the same lerp form.
inline void tailPixel(std::uint8_t* d, const std::uint8_t* s, int layerAlpha, bool sourceAlpha)
{
    for (int c = 0; c < 3; ++c) {
        int value = layerAlpha < 255 ? lerpByte(d[c], s[c], layerAlpha) : s[c];
        if (sourceAlpha)
            value = lerpByte(d[c], value, s[3]);
        d[c] = std::uint8_t(value);
    }
}

// LayerPartial: A below 255 applies first; SourceAlpha: then each pixel's own alpha.
template <bool SourceAlpha, bool LayerPartial>
void normalRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i layerWeights = _mm_set_epi16(0, std::int16_t(p.alpha), std::int16_t(p.alpha),
        std::int16_t(p.alpha), 0, std::int16_t(p.alpha), std::int16_t(p.alpha), std::int16_t(p.alpha));
    const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4, d += 16, s += 16) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if (SourceAlpha
            && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(source, alphaBytes), zero)) == 0xFFFF)
            continue; // four transparent pixels change nothing
        const __m128i dest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i sLow = _mm_unpacklo_epi8(source, zero);
        const __m128i sHigh = _mm_unpackhi_epi8(source, zero);
        const __m128i dLow = _mm_unpacklo_epi8(dest, zero);
        const __m128i dHigh = _mm_unpackhi_epi8(dest, zero);
        __m128i low = sLow;
        __m128i high = sHigh;
        if (LayerPartial) {
            low = lerp16(dLow, low, layerWeights);
            high = lerp16(dHigh, high, layerWeights);
        }
        if (SourceAlpha) {
            low = lerp16(dLow, low, alphaWeights(sLow));
            high = lerp16(dHigh, high, alphaWeights(sHigh));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(low, high));
    }
    for (; i < count; ++i, d += 4, s += 4)
        tailPixel(d, s, LayerPartial ? p.alpha : 255, SourceAlpha);
}

} // namespace

SoftBlendRow selectSse2BlendRow(const SoftBlendParams& p)
{
    if (p.targetAlpha || p.layerMode != SOFT_MODE_NORMAL || p.alpha <= 0)
        return nullptr;
    const bool partial = p.alpha < 255;
    if (p.sourceAlpha)
        return partial ? &normalRow<true, true> : &normalRow<true, false>;
    return partial ? &normalRow<false, true> : nullptr; // the full opaque case is a row copy
}

#else

SoftBlendRow selectSse2BlendRow(const SoftBlendParams&)
{
    return nullptr;
}

#endif

} // namespace velmora
