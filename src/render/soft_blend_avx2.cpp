// AVX2 inner loops for normal blending onto opaque targets, bit-identical to the scalar rules.
// Only these functions are compiled for AVX2; the selector asks the processor before use.
#include "render/soft_blend_simd.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif

namespace velmora {

#ifdef VELMORA_AVX2
namespace {

// Every normal rule on an opaque target adds floor(w x / 256) to d, x = s - d, for a weight w
// in 0..255. The sum lands in 0..255, so only its low byte matters, and that low byte comes
// out of one unsigned multiply: x taken as x + 65536 when negative, times w 256, high half, is
// floor(w x / 256) + 256 w, which differs from the wanted term in the high byte alone. So the
// loops multiply once, keep the low bytes and add them to d byte by byte, carries dropped.
// The alpha word gets weight 0 and keeps d.

// Shuffles that put each pixel's alpha byte into the high byte of its three colour words
// (0 in its alpha word): the weights a 256 of the low and high unpacked halves of a lane.
VELMORA_AVX2 inline __m256i lowHalfAlphas()
{
    return _mm256_setr_epi8(-1, 3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1, -1, 3, -1, 3, -1, 3, -1,
        -1, -1, 7, -1, 7, -1, 7, -1, -1);
}

VELMORA_AVX2 inline __m256i highHalfAlphas()
{
    return _mm256_setr_epi8(-1, 11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1, -1, 11, -1, 11,
        -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1);
}

// The layer alpha's step alone, exactly: floor(A x / 256) as a signed word, because the
// source alpha multiplies it next. x 128 times 2 A, high half, is that floor in one signed
// multiply; both factors fit sixteen bits.
VELMORA_AVX2 inline __m256i layerStep(__m256i x, __m256i doubledLayerWeights)
{
    return _mm256_mulhi_epi16(_mm256_slli_epi16(x, 7), doubledLayerWeights);
}

// Eight pixels. LayerPartial: A below 255 applies first; SourceAlpha: then each pixel's own
// alpha. layerWeights holds 2 A (with source alpha) or A 256 (without) in the colour words.
template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX2 inline __m256i blendEight(__m256i source, __m256i dest, __m256i layerWeights)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i low = _mm256_sub_epi16(_mm256_unpacklo_epi8(source, zero), _mm256_unpacklo_epi8(dest, zero));
    __m256i high = _mm256_sub_epi16(_mm256_unpackhi_epi8(source, zero), _mm256_unpackhi_epi8(dest, zero));
    if (SourceAlpha) {
        if (LayerPartial) {
            low = layerStep(low, layerWeights);
            high = layerStep(high, layerWeights);
        }
        low = _mm256_mulhi_epu16(low, _mm256_shuffle_epi8(source, lowHalfAlphas()));
        high = _mm256_mulhi_epu16(high, _mm256_shuffle_epi8(source, highHalfAlphas()));
    } else {
        low = _mm256_mulhi_epu16(low, layerWeights);
        high = _mm256_mulhi_epu16(high, layerWeights);
    }
    const __m256i lowBytes = _mm256_set1_epi16(0xFF);
    // Unpacking and packing both work within 128-bit halves, so the order comes back.
    const __m256i terms
        = _mm256_packus_epi16(_mm256_and_si256(low, lowBytes), _mm256_and_si256(high, lowBytes));
    return _mm256_add_epi8(dest, terms);
}

// Sixteen pixels as two independent chains. A source of sixteen transparent pixels, common
// around sprites, leaves the target untouched: one test skips it, and its loads and stores.
template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX2 inline void blendSixteen(std::uint8_t* d, const std::uint8_t* s, __m256i layerWeights)
{
    const __m256i source0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i source1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    if (SourceAlpha
        && _mm256_testz_si256(_mm256_or_si256(source0, source1), _mm256_set1_epi32(int(0xFF000000u))))
        return;
    const __m256i dest0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i dest1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 32));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(d), blendEight<SourceAlpha, LayerPartial>(source0, dest0, layerWeights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32),
        blendEight<SourceAlpha, LayerPartial>(source1, dest1, layerWeights));
}

template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX2 void normalRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const auto w = std::int16_t(SourceAlpha ? 2 * p.alpha : p.alpha << 8);
    const __m256i layerWeights = _mm256_setr_epi16(w, w, w, 0, w, w, w, 0, w, w, w, 0, w, w, w, 0);
    int i = 0;
    for (; i + 16 <= count; i += 16, d += 64, s += 64)
        blendSixteen<SourceAlpha, LayerPartial>(d, s, layerWeights);
    if (i == count)
        return;
    // The last few pixels go through the same step in a padded copy: a transparent (or
    // ignored) padding changes nothing, and the copy back writes only the real pixels.
    alignas(32) std::uint8_t source[64] = {};
    alignas(32) std::uint8_t dest[64] = {};
    const std::size_t bytes = std::size_t(count - i) * 4;
    std::memcpy(source, s, bytes);
    std::memcpy(dest, d, bytes);
    blendSixteen<SourceAlpha, LayerPartial>(dest, source, layerWeights);
    std::memcpy(d, dest, bytes);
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
