// AVX2 over rule for styled glyphs, bit-identical to compositeOver: the same integer steps, and
// the same single-precision divisions (IEEE division rounds the same in every lane).
#include "render/font_styling_simd.h"
#include "render/soft_blend_simd.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif

namespace velmora {

#ifdef VELMORA_AVX2
namespace {

// Every product of the rule is of two bytes, so it fits the low 16 bits of its 32-bit lane,
// whose high half stays 0: a 16-bit multiply gives it exactly.
VELMORA_AVX2 inline __m256i times(__m256i a, __m256i b)
{
    return _mm256_mullo_epi16(a, b);
}

// N / (A' / 255) truncated, at most 255: the division the scalar rule looks up.
VELMORA_AVX2 inline __m256i quotient(__m256i numerator, __m256 scale)
{
    const __m256 value = _mm256_div_ps(_mm256_cvtepi32_ps(numerator), scale);
    return _mm256_cvttps_epi32(_mm256_min_ps(value, _mm256_set1_ps(255.0f)));
}

template <int SHIFT>
VELMORA_AVX2 inline __m256i channelAfter(
    __m256i before, __m256i alpha, __m256i below, __m256i inverse, __m256i source, __m256 scale)
{
    const __m256i channel = _mm256_and_si256(_mm256_srli_epi32(before, SHIFT), _mm256_set1_epi32(0xFF));
    const __m256i kept = _mm256_srli_epi32(times(_mm256_srli_epi32(times(channel, below), 8), inverse), 8);
    const __m256i added = _mm256_srli_epi32(times(source, alpha), 8);
    return _mm256_slli_epi32(quotient(_mm256_add_epi32(kept, added), scale), SHIFT);
}

// Eight pixels over; alpha holds one source alpha per 32-bit lane.
VELMORA_AVX2 inline __m256i overEight(__m256i before, __m256i alpha, const __m256i source[3])
{
    const __m256i inverse = _mm256_sub_epi32(_mm256_set1_epi32(255), alpha);
    const __m256i below = _mm256_srli_epi32(before, 24);
    const __m256i result = _mm256_add_epi32(alpha, _mm256_srli_epi32(times(below, inverse), 8));
    // Lanes whose new alpha is 0 divide by 0 here; they keep their colour below.
    const __m256 scale = _mm256_div_ps(_mm256_cvtepi32_ps(result), _mm256_set1_ps(255.0f));
    __m256i after = _mm256_slli_epi32(result, 24);
    after = _mm256_or_si256(after, channelAfter<0>(before, alpha, below, inverse, source[0], scale));
    after = _mm256_or_si256(after, channelAfter<8>(before, alpha, below, inverse, source[1], scale));
    after = _mm256_or_si256(after, channelAfter<16>(before, alpha, below, inverse, source[2], scale));
    const __m256i clear = _mm256_cmpeq_epi32(result, _mm256_setzero_si256());
    const __m256i kept = _mm256_and_si256(before, _mm256_set1_epi32(0x00FFFFFF));
    return _mm256_blendv_epi8(after, kept, clear);
}

VELMORA_AVX2 void overRow(
    uint32_t* row, const uint8_t* alphas, int count, const uint8_t colour[3], const uint32_t* ontoClear)
{
    const __m256i source[3]
        = { _mm256_set1_epi32(colour[0]), _mm256_set1_epi32(colour[1]), _mm256_set1_epi32(colour[2]) };
    const __m256i alphaBytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i solid = overEight(_mm256_setzero_si256(), _mm256_set1_epi32(255), source);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, alphas + x, 8);
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        // Clear over clear changes nothing; most of a box is that.
        if (eight == 0 && _mm256_testz_si256(before, alphaBytes))
            continue;
        // An opaque source gives the same pixel whatever lay below.
        if (eight == ~uint64_t { 0 }) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), solid);
            continue;
        }
        const __m256i alpha
            = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alphas + x)));
        __m256i after;
        if (ontoClear && _mm256_testz_si256(before, alphaBytes)) {
            // Over a clear pixel only the alpha counts; at alpha 0 the pixel stays as it was.
            const __m256i looked = _mm256_i32gather_epi32(reinterpret_cast<const int*>(ontoClear), alpha, 4);
            after = _mm256_blendv_epi8(looked, before, _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256()));
        } else {
            after = overEight(before, alpha, source);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), after);
    }
    if (x == count)
        return;
    // The last few pixels go through the same lanes; the others are neither read nor written.
    uint8_t tail[8] = {};
    const int left = count - x;
    for (int i = 0; i < left; ++i)
        tail[i] = alphas[x + i];
    const __m256i used
        = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    int* pixels = reinterpret_cast<int*>(row + x);
    const __m256i before = _mm256_maskload_epi32(pixels, used);
    const __m256i alpha = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tail)));
    _mm256_maskstore_epi32(pixels, used, overEight(before, alpha, source));
}

} // namespace

bool overRowAvx2(
    uint32_t* row, const uint8_t* alphas, int count, const uint8_t source[3], const uint32_t* ontoClear)
{
    if (!avx2Usable())
        return true;
    overRow(row, alphas, count, source, ontoClear);
    return false;
}

#else

bool overRowAvx2(uint32_t*, const uint8_t*, int, const uint8_t[3], const uint32_t*)
{
    return true;
}

#endif

} // namespace velmora
