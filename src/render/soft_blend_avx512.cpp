// AVX-512 inner loops for normal blending onto opaque targets, bit-identical to the scalar
// rules: the AVX2 loops' arithmetic on sixteen pixels a register. Only these functions are
// compiled for AVX-512 (F and BW); the selector asks the processor before use.
#include "render/soft_blend_simd.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_AVX512 __attribute__((target("avx512f,avx512bw")))
#endif

namespace velmora {

#ifdef VELMORA_AVX512
namespace {

// The arithmetic is that of soft_blend_avx2.cpp: floor(w x / 256), x = s - d, as the low byte
// of one unsigned multiply of x by w 256, added to d byte by byte. Unpacking, shuffling and
// packing work within 128-bit lanes, so each lane is a copy of the AVX2 half.

// Each pixel's alpha byte into the high byte of its three colour words, 0 in its alpha word,
// for the low and the high unpacked half of every lane.
VELMORA_AVX512 inline __m512i lowHalfAlphas()
{
    return _mm512_broadcast_i32x4(_mm_setr_epi8(-1, 3, -1, 3, -1, 3, -1, -1, -1, 7, -1, 7, -1, 7, -1, -1));
}

VELMORA_AVX512 inline __m512i highHalfAlphas()
{
    return _mm512_broadcast_i32x4(
        _mm_setr_epi8(-1, 11, -1, 11, -1, 11, -1, -1, -1, 15, -1, 15, -1, 15, -1, -1));
}

// floor(A x / 256) exactly, as a signed word: x 128 times 2 A, high half.
VELMORA_AVX512 inline __m512i layerStep(__m512i x, __m512i doubledLayerWeights)
{
    return _mm512_mulhi_epi16(_mm512_slli_epi16(x, 7), doubledLayerWeights);
}

// Sixteen pixels. layerWeights holds 2 A (with source alpha) or A 256 (without) in the colour
// words.
template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX512 inline __m512i blendSixteen(__m512i source, __m512i dest, __m512i layerWeights)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i low = _mm512_sub_epi16(_mm512_unpacklo_epi8(source, zero), _mm512_unpacklo_epi8(dest, zero));
    __m512i high = _mm512_sub_epi16(_mm512_unpackhi_epi8(source, zero), _mm512_unpackhi_epi8(dest, zero));
    if (SourceAlpha) {
        if (LayerPartial) {
            low = layerStep(low, layerWeights);
            high = layerStep(high, layerWeights);
        }
        low = _mm512_mulhi_epu16(low, _mm512_shuffle_epi8(source, lowHalfAlphas()));
        high = _mm512_mulhi_epu16(high, _mm512_shuffle_epi8(source, highHalfAlphas()));
    } else {
        low = _mm512_mulhi_epu16(low, layerWeights);
        high = _mm512_mulhi_epu16(high, layerWeights);
    }
    const __m512i lowBytes = _mm512_set1_epi16(0xFF);
    const __m512i terms
        = _mm512_packus_epi16(_mm512_and_si512(low, lowBytes), _mm512_and_si512(high, lowBytes));
    return _mm512_add_epi8(dest, terms);
}

// Thirty-two pixels as two independent chains; thirty-two transparent source pixels leave
// the target untouched and are skipped with their loads and stores.
template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX512 inline void blendThirtyTwo(std::uint8_t* d, const std::uint8_t* s, __m512i layerWeights)
{
    const __m512i source0 = _mm512_loadu_si512(s);
    const __m512i source1 = _mm512_loadu_si512(s + 64);
    if (SourceAlpha
        && _mm512_test_epi32_mask(_mm512_or_si512(source0, source1), _mm512_set1_epi32(int(0xFF000000u)))
            == 0)
        return;
    const __m512i dest0 = _mm512_loadu_si512(d);
    const __m512i dest1 = _mm512_loadu_si512(d + 64);
    _mm512_storeu_si512(d, blendSixteen<SourceAlpha, LayerPartial>(source0, dest0, layerWeights));
    _mm512_storeu_si512(d + 64, blendSixteen<SourceAlpha, LayerPartial>(source1, dest1, layerWeights));
}

template <bool SourceAlpha, bool LayerPartial>
VELMORA_AVX512 void normalRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const auto w = std::uint64_t(std::uint16_t(SourceAlpha ? 2 * p.alpha : p.alpha << 8));
    const __m512i layerWeights = _mm512_set1_epi64(std::int64_t(w | w << 16 | w << 32));
    int i = 0;
    for (; i + 32 <= count; i += 32, d += 128, s += 128)
        blendThirtyTwo<SourceAlpha, LayerPartial>(d, s, layerWeights);
    if (i == count)
        return;
    // The last few pixels in a padded copy, as in the AVX2 loops.
    alignas(64) std::uint8_t source[128] = {};
    alignas(64) std::uint8_t dest[128] = {};
    const std::size_t bytes = std::size_t(count - i) * 4;
    std::memcpy(source, s, bytes);
    std::memcpy(dest, d, bytes);
    blendThirtyTwo<SourceAlpha, LayerPartial>(dest, source, layerWeights);
    std::memcpy(d, dest, bytes);
}

} // namespace

bool avx512Usable()
{
    static const bool usable = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return usable;
}

SoftBlendRow selectAvx512BlendRow(const SoftBlendParams& p)
{
    if (p.targetAlpha || p.layerMode != SOFT_MODE_NORMAL || p.alpha <= 0)
        return nullptr;
    const bool partial = p.alpha < 255;
    if (p.sourceAlpha)
        return partial ? &normalRow<true, true> : &normalRow<true, false>;
    return partial ? &normalRow<false, true> : nullptr; // the full opaque case is a row copy
}

#else

bool avx512Usable()
{
    return false;
}

SoftBlendRow selectAvx512BlendRow(const SoftBlendParams&)
{
    return nullptr;
}

#endif

} // namespace velmora
