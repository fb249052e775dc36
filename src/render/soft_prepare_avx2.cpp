// AVX2 bilinear runs for turned and scaled pictures, bit-identical to the scalar rule.
// Only these functions are compiled for AVX2; the caller asks the processor before use.
#include "render/soft_blend_simd.h"
#include "render/soft_prepare_simd.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif

namespace velmora {

#ifdef VELMORA_AVX2
namespace {

// Each lane's low byte value copied into both of its sixteen-bit halves.
VELMORA_AVX2 inline __m256i doubled(__m256i bytes)
{
    return _mm256_or_si256(bytes, _mm256_slli_epi32(bytes, 16));
}

// (a x b) >> 8, + 1: the rule's weight. Both factors are at most 256 and 255, so the product
// fits sixteen unsigned bits and the low half of the multiply is exact.
VELMORA_AVX2 inline __m256i weight(__m256i a, __m256i b)
{
    return _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(a, b), 8), _mm256_set1_epi16(1));
}

// One neighbour's share, (w x channel) >> 8 for each channel: B and R in the even bytes' words,
// G and A in the odd bytes' words. A weight is at most 256: again no product passes 65280.
struct Shares {
    __m256i blueRed;
    __m256i greenAlpha;
};

VELMORA_AVX2 inline void addShare(Shares& sum, __m256i pixels, __m256i w)
{
    const __m256i blueRed = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00FF00FF));
    const __m256i greenAlpha = _mm256_srli_epi16(pixels, 8);
    sum.blueRed = _mm256_add_epi16(sum.blueRed, _mm256_srli_epi16(_mm256_mullo_epi16(blueRed, w), 8));
    sum.greenAlpha
        = _mm256_add_epi16(sum.greenAlpha, _mm256_srli_epi16(_mm256_mullo_epi16(greenAlpha, w), 8));
}

// The left and right neighbours of eight pixels in one row: two gathers of four neighbour
// pairs (half the elements of gathering each neighbour alone), split into the left pixels
// and the right ones. The split leaves the pixels in the order 0, 1, 4, 5, 2, 3, 6, 7, which
// the caller's fractions follow.
struct Neighbours {
    __m256i left;
    __m256i right;
};

VELMORA_AVX2 inline Neighbours gatherPairs(const std::uint8_t* row, __m256i offsets, __m256i fill)
{
    const auto* base = reinterpret_cast<const long long*>(row);
    const __m256 first
        = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(offsets), 1));
    const __m256 second
        = _mm256_castsi256_ps(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(offsets, 1), 1));
    return Neighbours { _mm256_or_si256(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0x88)), fill),
        _mm256_or_si256(_mm256_castps_si256(_mm256_shuffle_ps(first, second, 0xDD)), fill) };
}

// Lanes 0, 1, 4, 5, 2, 3, 6, 7: the pairs' order, and back again (the swap is its own inverse).
VELMORA_AVX2 inline __m256i pairOrder(__m256i v)
{
    return _mm256_permute4x64_epi64(v, 0xD8);
}

constexpr std::uint32_t PREFETCH_GROUPS = 8;

// Past the end of the run the position is meaningless, and a prefetch of it harmless: the
// address is formed as an integer and never read.
inline void prefetchPixel(const SoftBilinearRun& run, std::uint32_t x, std::uint32_t y)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(run.origin)
        + std::uintptr_t(y >> 16) * std::uintptr_t(run.pitch) + std::uintptr_t(x >> 16) * 4;
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + std::uintptr_t(run.pitch)), _MM_HINT_T0);
}

VELMORA_AVX2 int runEights(const SoftBilinearRun& run, std::uint32_t* out, int count)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lanes wrap like the scalar sums would not, but every position the run reads is below 2^31,
    // so the wrapped sums come back to the true values there.
    __m256i x = _mm256_add_epi32(
        _mm256_set1_epi32(int(run.x)), _mm256_mullo_epi32(_mm256_set1_epi32(int(run.stepX)), lanes));
    __m256i y = _mm256_add_epi32(
        _mm256_set1_epi32(int(run.y)), _mm256_mullo_epi32(_mm256_set1_epi32(int(run.stepY)), lanes));
    const __m256i stepX = _mm256_set1_epi32(int(run.stepX * 8u));
    const __m256i stepY = _mm256_set1_epi32(int(run.stepY * 8u));
    const __m256i pitch = _mm256_set1_epi32(run.pitch);
    const __m256i fill = _mm256_set1_epi32(int(run.alphaFill));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    const std::uint8_t* top = run.origin;
    const std::uint8_t* bottom = run.origin + run.pitch;
    // A turned picture is read along a slanted line the hardware prefetcher does not follow:
    // the rows of two pixels of the group PREFETCH_GROUPS ahead are asked for now.
    std::uint32_t aheadX = run.x + run.stepX * 8u * PREFETCH_GROUPS;
    std::uint32_t aheadY = run.y + run.stepY * 8u * PREFETCH_GROUPS;
    int done = 0;
    for (; done + 8 <= count; done += 8, x = _mm256_add_epi32(x, stepX), y = _mm256_add_epi32(y, stepY)) {
        prefetchPixel(run, aheadX, aheadY);
        prefetchPixel(run, aheadX + run.stepX * 4u, aheadY + run.stepY * 4u);
        aheadX += run.stepX * 8u;
        aheadY += run.stepY * 8u;
        const __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(y, 16), pitch),
            _mm256_slli_epi32(_mm256_srli_epi32(x, 16), 2));
        const Neighbours upperPixels = gatherPairs(top, offsets, fill);
        const Neighbours lowerPixels = gatherPairs(bottom, offsets, fill);
        const __m256i fx = doubled(pairOrder(_mm256_and_si256(_mm256_srli_epi32(x, 8), byteMask)));
        const __m256i fy = doubled(pairOrder(_mm256_and_si256(_mm256_srli_epi32(y, 8), byteMask)));
        const __m256i left = _mm256_sub_epi16(_mm256_set1_epi16(255), fx);
        const __m256i upper = _mm256_sub_epi16(_mm256_set1_epi16(256), fy);
        const __m256i lower = _mm256_add_epi16(fy, _mm256_set1_epi16(1));
        Shares sum { _mm256_setzero_si256(), _mm256_setzero_si256() };
        addShare(sum, upperPixels.left, weight(upper, left));
        addShare(sum, upperPixels.right, weight(upper, fx));
        addShare(sum, lowerPixels.left, weight(lower, left));
        addShare(sum, lowerPixels.right, weight(lower, fx));
        // No channel passes 255 (the rule's weights guarantee it), so the words simply interleave.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
            pairOrder(_mm256_or_si256(sum.blueRed, _mm256_slli_epi16(sum.greenAlpha, 8))));
    }
    return done;
}

} // namespace

int bilinearRunAvx2(const SoftBilinearRun& run, std::uint32_t* out, int count)
{
    return avx2Usable() ? runEights(run, out, count) : 0;
}

#else

int bilinearRunAvx2(const SoftBilinearRun&, std::uint32_t*, int)
{
    return 0;
}

#endif

} // namespace velmora
