// SSE2 inner loops for normal blending onto opaque targets, bit-identical to the scalar rules.
#include "render/soft_blend_simd.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora {

#ifdef __SSE2__
namespace {

// Every normal rule on an opaque target adds floor(w x / 256) to d, x = s - d, for a weight w
// in 0..255; the sum lands in 0..255, so only its low byte matters. x taken unsigned (x +
// 65536 when negative) times w 256, high half, is floor(w x / 256) + 256 w: wrong only in the
// high byte. One multiply, then the low bytes are added to d byte by byte, carries dropped.
// The alpha word gets weight 0 and keeps d.

// Each pixel's alpha as the weight a 256 in its three colour words, 0 in its alpha word.
inline __m128i alphaWeights(__m128i pixels16)
{
    __m128i w = _mm_shufflelo_epi16(pixels16, _MM_SHUFFLE(3, 3, 3, 3));
    w = _mm_shufflehi_epi16(w, _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_and_si128(_mm_slli_epi16(w, 8), _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1));
}

// The layer alpha's step alone, exactly: floor(A x / 256) as a signed word, because the
// source alpha multiplies it next. x 128 times 2 A, high half, is that floor.
inline __m128i layerStep(__m128i x, __m128i doubledLayerWeights)
{
    return _mm_mulhi_epi16(_mm_slli_epi16(x, 7), doubledLayerWeights);
}

// Four pixels. LayerPartial: A below 255 applies first; SourceAlpha: then each pixel's own
// alpha. layerWeights holds 2 A (with source alpha) or A 256 (without) in the colour words.
template <bool SourceAlpha, bool LayerPartial>
inline __m128i blendFour(__m128i source, __m128i dest, __m128i layerWeights)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sLow = _mm_unpacklo_epi8(source, zero);
    const __m128i sHigh = _mm_unpackhi_epi8(source, zero);
    __m128i low = _mm_sub_epi16(sLow, _mm_unpacklo_epi8(dest, zero));
    __m128i high = _mm_sub_epi16(sHigh, _mm_unpackhi_epi8(dest, zero));
    if (SourceAlpha) {
        if (LayerPartial) {
            low = layerStep(low, layerWeights);
            high = layerStep(high, layerWeights);
        }
        low = _mm_mulhi_epu16(low, alphaWeights(sLow));
        high = _mm_mulhi_epu16(high, alphaWeights(sHigh));
    } else {
        low = _mm_mulhi_epu16(low, layerWeights);
        high = _mm_mulhi_epu16(high, layerWeights);
    }
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    return _mm_add_epi8(dest, _mm_packus_epi16(_mm_and_si128(low, lowBytes), _mm_and_si128(high, lowBytes)));
}

inline int lerpByte(int d, int s, int w)
{
    return (d * (256 - w) + s * w) >> 8;
}

// The scalar tails: (d (256 - w) + s w) >> 8 is d + floor(w (s - d) / 256).
inline void tailPixel(std::uint8_t* d, const std::uint8_t* s, int layerAlpha, bool sourceAlpha)
{
    for (int c = 0; c < 3; ++c) {
        int value = layerAlpha < 255 ? lerpByte(d[c], s[c], layerAlpha) : s[c];
        if (sourceAlpha)
            value = lerpByte(d[c], value, s[3]);
        d[c] = std::uint8_t(value);
    }
}

template <bool SourceAlpha, bool LayerPartial>
void normalRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const auto w = std::int16_t(SourceAlpha ? 2 * p.alpha : p.alpha << 8);
    const __m128i layerWeights = _mm_set_epi16(0, w, w, w, 0, w, w, w);
    const __m128i alphaBytes = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    for (; i + 4 <= count; i += 4, d += 16, s += 16) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        if (SourceAlpha
            && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(source, alphaBytes), _mm_setzero_si128()))
                == 0xFFFF)
            continue; // four transparent pixels change nothing
        const __m128i dest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(d), blendFour<SourceAlpha, LayerPartial>(source, dest, layerWeights));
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
