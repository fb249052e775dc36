// Builds the transition-alpha table and applies it to a rule mask.
#include "render/soft/transition_alpha.h"

#include "render/surface.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora {
namespace {

// The table as arithmetic on sixteen-bit lanes: n = min(max(high - t, 0), cap), then
// (n x multiplier) >> shift saturated to a byte. A hard threshold is cap 1, multiplier 255.
// Whether the lanes give the table's bytes is checked for all 256 mask bytes before they are
// used, so the rows stay bit for bit what the table says.
struct LaneRamp {
    int high = 0; // at most 255 + cap, so n never leaves the signed lane
    int cap = 0;
    int multiplier = 0; // below 65536
    int shift = 0;
};

constexpr std::int32_t kLaneVagueLimit = 16000;

bool laneRampFor(std::int32_t vague, std::int32_t step, LaneRamp& ramp)
{
    if (vague > kLaneVagueLimit)
        return true;
    if (vague <= 0) {
        ramp.cap = 1;
        ramp.multiplier = 255;
        ramp.shift = 0;
    } else {
        ramp.cap = 2 * vague;
        // floor(n x 128 / vague) as (n x ceil(2^shift x 128 / vague)) >> shift, with the
        // longest multiplier that fits a lane: the closest the lanes come to the division.
        for (int shift = 31; shift >= 0; --shift) {
            const std::int64_t multiplier = ((std::int64_t(1) << shift) * 128 + vague - 1) / vague;
            if (multiplier < 65536) {
                ramp.multiplier = int(multiplier);
                ramp.shift = shift;
                break;
            }
        }
    }
    const std::int64_t high = vague <= 0 ? std::int64_t(step) - vague + 1 : std::int64_t(step) + vague;
    ramp.high = int(std::clamp<std::int64_t>(high, 0, 255 + ramp.cap));
    return ramp.multiplier == 0;
}

// One lane, as the SIMD instructions compute it (including the sixteen-bit wrap and the
// signed saturation of the final pack).
int laneRampValue(const LaneRamp& ramp, int t)
{
    const std::uint32_t n = std::uint32_t(std::min(std::max(ramp.high - t, 0), ramp.cap));
    const auto lane
        = std::int16_t(std::uint16_t((std::uint64_t(n) * std::uint32_t(ramp.multiplier)) >> ramp.shift));
    return std::clamp<int>(lane, 0, 255);
}

bool laneRampMatches(const LaneRamp& ramp, const TransitionAlphaTable& table)
{
    for (int t = 0; t < 256; ++t)
        if (laneRampValue(ramp, t) != table[std::size_t(t)])
            return false;
    return true;
}

#ifdef __SSE2__
template <bool WideShift> inline __m128i rampLanes(__m128i t, const LaneRamp& ramp)
{
    const __m128i n
        = _mm_min_epi16(_mm_subs_epu16(_mm_set1_epi16(short(ramp.high)), t), _mm_set1_epi16(short(ramp.cap)));
    const __m128i multiplier = _mm_set1_epi16(short(ramp.multiplier));
    const __m128i high = _mm_mulhi_epu16(n, multiplier);
    if constexpr (WideShift)
        return _mm_srl_epi16(high, _mm_cvtsi32_si128(ramp.shift - 16));
    const __m128i low = _mm_mullo_epi16(n, multiplier);
    return _mm_or_si128(_mm_sll_epi16(high, _mm_cvtsi32_si128(16 - ramp.shift)),
        _mm_srl_epi16(low, _mm_cvtsi32_si128(ramp.shift)));
}

template <bool WideShift>
void rampRow(const std::uint8_t* in, std::uint8_t* out, int width, const LaneRamp& ramp,
    const TransitionAlphaTable& table)
{
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        const __m128i low = rampLanes<WideShift>(_mm_unpacklo_epi8(t, zero), ramp);
        const __m128i high = rampLanes<WideShift>(_mm_unpackhi_epi8(t, zero), ramp);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    for (; x < width; ++x)
        out[x] = table[in[x]];
}
#endif

void tableRow(const std::uint8_t* in, std::uint8_t* out, int width, const TransitionAlphaTable& table)
{
    for (int x = 0; x < width; ++x)
        out[x] = table[in[x]];
}

} // namespace

TransitionAlphaTable makeTransitionAlphaTable(std::int32_t vague, std::int32_t step)
{
    // 64 bits: scripts may pass any int, and step + vague must not wrap.
    const std::int64_t low = std::int64_t(step) - vague;
    const std::int64_t high = std::int64_t(step) + vague;
    TransitionAlphaTable table {};
    for (int t = 0; t < 256; ++t) {
        if (t <= low)
            table[std::size_t(t)] = 255;
        else if (t >= high || vague <= 0)
            table[std::size_t(t)] = 0; // vague 0 never reaches the division
        else
            table[std::size_t(t)] = std::uint8_t((high - t) * 256 / (2 * std::int64_t(vague)));
    }
    return table;
}

bool makeTransitionAlpha(ISurface& mask, std::int32_t vague, std::int32_t step, ISurface& out)
{
    if (mask.getPixelBits() != ISurface::PIXEL_A8)
        return true;
    const int width = mask.getWidth();
    const int height = mask.getHeight();
    if (out.getPixelBits() != ISurface::PIXEL_A8 || out.getWidth() != width || out.getHeight() != height) {
        if (out.create(width, height, ISurface::PIXEL_A8, 0))
            return true;
    }
    const TransitionAlphaTable table = makeTransitionAlphaTable(vague, step);
    LaneRamp ramp;
    const bool lanes = !laneRampFor(vague, step, ramp) && laneRampMatches(ramp, table);
    mask.lock();
    out.lock();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = mask.getLine(y);
        std::uint8_t* to = out.getLine(y);
        if (!in || !to)
            return true;
#ifdef __SSE2__
        if (lanes) {
            ramp.shift >= 16 ? rampRow<true>(in, to, width, ramp, table)
                             : rampRow<false>(in, to, width, ramp, table);
            continue;
        }
#endif
        tableRow(in, to, width, table);
    }
    return false;
}

} // namespace velmora
