// The scalar blend rules, written as the rules read, and the block loops that drive them.
#include "render/soft_blend.h"

#include "render/soft_blend_simd.h"
#include "render/surface.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {
namespace {

// Only the three colour bytes go through the per-channel rules; the fourth byte is left alone or
// set by rules of its own.
constexpr int kColours = 3;

inline int clampByte(int value)
{
    return value > 255 ? 255 : value;
}

// round(value / 255) for products of two bytes: the GPU's exact scaling, used by the
// members whose rounding is ours to choose.
inline int div255(int value)
{
    // Example: 255 x 255 = 65025 becomes 65153, then 65153 + 254 = 65407, and 65407 >> 8 = 255.
    value += 128;
    return (value + (value >> 8)) >> 8;
}

inline std::uint32_t lowRgb(const std::uint8_t* s)
{
    // The first three bytes as one number, the first byte lowest, to compare with the key's low 24
    // bits.
    return std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16;
}

// The source's weight on opaque targets, as in the add rows: s_a and A folded in.
template <bool SourceAlpha, bool Full> inline int weightedSource(int s, int sa, int a)
{
    // Full means a layer alpha of 255, so a drops out; with no source alpha, s 200 and a 128 weigh
    // 100.
    if constexpr (!SourceAlpha)
        return Full ? s : (a * s) >> 8;
    else
        return Full ? (s * sa) >> 8 : (sa * ((a * s) >> 8)) >> 8;
}

// The combined opacity of a source pixel for the members that need it as one number.
template <bool SourceAlpha, bool Full> inline int coverage(int sa, int a)
{
    // E.g. s_a 255 with a 128 gives div255(32640) = 128.
    if constexpr (!SourceAlpha)
        return Full ? 255 : a;
    else
        return Full ? sa : div255(sa * a);
}

template <bool SourceAlpha, bool Full> inline int normalOnOpaque(int d, int s, int sa, int a)
{
    // E.g. d 100, s 200, a 128: 100 + (12800 >> 8) = 150.
    if constexpr (!SourceAlpha)
        return Full ? s : d + ((a * (s - d)) >> 8);
    else
        return Full ? d + ((sa * (s - d)) >> 8) : d + ((sa * ((a * (s - d)) >> 8)) >> 8);
}

template <bool SourceAlpha, bool Full> inline int addOnOpaque(int d, int s, int sa, int a)
{
    // E.g. Full with source alpha, d 100, s 200, s_a 128: 100 + 25600 / 256 = 200.
    if constexpr (!SourceAlpha)
        return Full ? clampByte(d + s) : clampByte(d + ((a * s) >> 8));
    else
        return Full ? clampByte(d + s * sa / 256) : clampByte(d + ((sa * ((a * s) >> 8)) >> 8));
}

template <bool SourceAlpha, bool Full> inline int screenOnOpaque(int d, int s, int sa, int a)
{
    const int w = weightedSource<SourceAlpha, Full>(s, sa, a);
    // E.g. w 128, d 128: 128 + 128 - 64 = 192; a black weighted source keeps d.
    return clampByte(w + d - w * d / 256);
}

template <bool SourceAlpha, bool Full> inline int multiplyOnOpaque(int d, int s, int sa, int a)
{
    // The product here is scaled by >> 8, so white on white gives 254.
    if constexpr (!SourceAlpha && Full)
        return (s * d) >> 8;
    // d x (s + (1 - s)(1 - coverage)): zero coverage or a white source keeps d.
    const int c = coverage<SourceAlpha, Full>(sa, a);
    return d - div255(c * div255(d * (255 - s)));
}

template <int Mode, bool SourceAlpha, bool Full> inline int blendOnOpaque(int d, int s, int sa, int a)
{
    if constexpr (Mode == SOFT_MODE_ADD)
        return addOnOpaque<SourceAlpha, Full>(d, s, sa, a);
    else if constexpr (Mode == SOFT_MODE_SCREEN)
        return screenOnOpaque<SourceAlpha, Full>(d, s, sa, a);
    else if constexpr (Mode == SOFT_MODE_MULTIPLY)
        return multiplyOnOpaque<SourceAlpha, Full>(d, s, sa, a);
    else
        return normalOnOpaque<SourceAlpha, Full>(d, s, sa, a);
}

template <int Mode, bool SourceAlpha, bool Full>
void opaqueTargetRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    // This copies all four bytes, so the source's fourth byte lands in the target; the other paths
    // write colour only and leave the target's fourth byte as it was.
    if constexpr (Mode == SOFT_MODE_NORMAL && !SourceAlpha && Full) {
        std::memcpy(d, s, std::size_t(count) * 4);
        return;
    }
    const int a = p.alpha;
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        const int sa = SourceAlpha ? s[3] : 255;
        if (SourceAlpha && sa == 0)
            continue;
        for (int c = 0; c < kColours; ++c)
            d[c] = std::uint8_t(blendOnOpaque<Mode, SourceAlpha, Full>(d[c], s[c], sa, a));
    }
}

// Colour key: every pixel but the key colour is opaque, whatever the source kind.
template <bool Full>
void colorKeyOpaqueRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const std::uint32_t key = p.colorKey & 0xFFFFFFu;
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        // Key pixels stay; the rest go through the normal rule as opaque, ignoring any alpha byte
        // in the source.
        if (lowRgb(s) == key)
            continue;
        for (int c = 0; c < kColours; ++c)
            d[c] = std::uint8_t(normalOnOpaque<false, Full>(d[c], s[c], 255, p.alpha));
    }
}

// ---- targets with alpha

inline void normalOpaqueFullOnAlpha(std::uint8_t* d, const std::uint8_t* s)
{
    std::memcpy(d, s, 3);
    d[3] = 255;
}

inline void normalOpaquePartialOnAlpha(std::uint8_t* d, const std::uint8_t* s, int a)
{
    const int da = d[3];
    // E.g. d_a 0, a 128: new alpha 128; with s 200 the colour is 128 x 200 >> 8 = 100, then 100 x
    // 255 / 128 = 199.
    const int newAlpha = ((da * (255 - a)) >> 8) + a;
    // Zero only with layer alpha 0 and target alpha at most 1; the pixel then stays as it was and
    // the division below never sees zero.
    if (newAlpha == 0)
        return;
    // trunc(N / (newAlpha / 255)) taken exactly in integers: float division could land a
    // hair below a whole number and lose a unit.
    for (int c = 0; c < kColours; ++c) {
        const int n = (((d[c] * da / 256) * (255 - a)) >> 8) + ((a * s[c]) >> 8);
        d[c] = std::uint8_t(clampByte(n * 255 / newAlpha));
    }
    d[3] = std::uint8_t(newAlpha);
}

inline void normalAlphaFullOnAlpha(std::uint8_t* d, const std::uint8_t* s)
{
    const int sa = s[3];
    const int da = d[3];
    // m x 255 = d_a (255 - s_a) + 255 s_a: the floating-point rule is exact in these units.
    const int m = da * (255 - sa) + 255 * sa;
    // Below 128 the pixel stays, so m is never zero below. With s_a 255, m is 65025: colours
    // become the source exactly, alpha 255.
    if (m < 128)
        return;
    for (int c = 0; c < kColours; ++c)
        d[c] = std::uint8_t((255 * sa * s[c] + da * (255 - sa) * d[c]) / m);
    d[3] = std::uint8_t(m / 255);
}

inline void addOpaqueFullOnAlpha(std::uint8_t* d, const std::uint8_t* s)
{
    const int da = d[3];
    // Where the target is opaque the clamped sum counts, where transparent the plain source: d_a 0
    // and s 200 give 200 x 255 >> 8 = 199.
    for (int c = 0; c < kColours; ++c)
        d[c] = std::uint8_t(((da * clampByte(s[c] + d[c])) >> 8) + ((s[c] * (255 - da)) >> 8));
    d[3] = 255;
}

template <int Mode> inline int blendedColour(int d, int s)
{
    // The X of the formula below: the mode's mix of two opaque colours.
    if constexpr (Mode == SOFT_MODE_ADD)
        return clampByte(s + d);
    else if constexpr (Mode == SOFT_MODE_SCREEN)
        return s + d - div255(s * d);
    else if constexpr (Mode == SOFT_MODE_MULTIPLY)
        return div255(s * d);
    else
        return s;
}

// (X d_a s'_a + s s'_a (255 - d_a) + d d_a (255 - s'_a)) / new alpha: straight colour, so the
// target can itself be composited later with the same rules.
template <int Mode> inline void generalOnAlpha(std::uint8_t* d, const std::uint8_t* s, int sourceAlpha)
{
    // The three weights add up to 255 (s_a + d_a) - s_a d_a, at most 65025, so sum stays under 255
    // x 65025 and fits an int; + divisor / 2 rounds to nearest.
    if (sourceAlpha == 0)
        return;
    const int da = d[3];
    // E.g. source alpha 128 on target alpha 128: 128 + div255(16256) = 128 + 64 = 192.
    const int newAlpha = sourceAlpha + div255(da * (255 - sourceAlpha));
    const int divisor = 255 * newAlpha;
    for (int c = 0; c < kColours; ++c) {
        const int sum = blendedColour<Mode>(d[c], s[c]) * da * sourceAlpha + s[c] * sourceAlpha * (255 - da)
            + d[c] * da * (255 - sourceAlpha);
        d[c] = std::uint8_t(clampByte((sum + divisor / 2) / divisor));
    }
    d[3] = std::uint8_t(newAlpha);
}

template <int Mode, bool SourceAlpha, bool Full>
void alphaTargetRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const int a = p.alpha;
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        // The specialised rules come first; every other combination goes through generalOnAlpha
        // with the coverage as one number.
        if constexpr (Mode == SOFT_MODE_NORMAL && !SourceAlpha)
            Full ? normalOpaqueFullOnAlpha(d, s) : normalOpaquePartialOnAlpha(d, s, a);
        else if constexpr (Mode == SOFT_MODE_NORMAL && Full)
            normalAlphaFullOnAlpha(d, s);
        else if constexpr (Mode == SOFT_MODE_ADD && !SourceAlpha && Full)
            addOpaqueFullOnAlpha(d, s);
        else
            generalOnAlpha<Mode>(d, s, coverage<SourceAlpha, Full>(SourceAlpha ? s[3] : 255, a));
    }
}

template <bool Full>
void colorKeyAlphaRow(std::uint8_t* d, const std::uint8_t* s, int count, const SoftBlendParams& p)
{
    const std::uint32_t key = p.colorKey & 0xFFFFFFu;
    for (int i = 0; i < count; ++i, d += 4, s += 4) {
        // Key pixels stay; the rest use the opaque normal rules, ignoring the source's alpha byte.
        if (lowRgb(s) == key)
            continue;
        Full ? normalOpaqueFullOnAlpha(d, s) : normalOpaquePartialOnAlpha(d, s, p.alpha);
    }
}

template <int Mode, bool SourceAlpha, bool Full> SoftBlendRow rowFor(bool targetAlpha)
{
    return targetAlpha ? &alphaTargetRow<Mode, SourceAlpha, Full> : &opaqueTargetRow<Mode, SourceAlpha, Full>;
}

template <int Mode> SoftBlendRow rowForMode(const SoftBlendParams& p)
{
    // Anything from 255 up counts as full strength; each mode thus has eight row functions, by
    // source kind, strength and target kind.
    const bool full = p.alpha >= 255;
    if (p.sourceAlpha)
        return full ? rowFor<Mode, true, true>(p.targetAlpha) : rowFor<Mode, true, false>(p.targetAlpha);
    return full ? rowFor<Mode, false, true>(p.targetAlpha) : rowFor<Mode, false, false>(p.targetAlpha);
}

bool blockInside(ISurface& surface, int x, int y, int width, int height)
{
    // Comparing x with the size minus width avoids overflow of x + width; only four-byte pixels
    // are accepted.
    return surface.getBytesPerPixel() == 4 && x >= 0 && y >= 0 && width >= 0 && height >= 0
        && x <= surface.getWidth() - width && y <= surface.getHeight() - height;
}

// The block's first pixel when its rows follow each other without a gap (a block as wide as
// a surface without row padding), else null. A full-screen layer then goes through its loop
// once: the loop's set-up and its ragged end come once per block, not once per row.
std::uint8_t* rowsAsOneRun(ISurface& surface, int x, int y, int width, int height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Under two rows there is nothing to join; the int bound keeps width x height a valid count
    // for the row function.
    if (height < 2 || std::int64_t(width) * height > std::numeric_limits<int>::max()
        || std::size_t(surface.getPitch()) != rowBytes)
        return nullptr;
    std::uint8_t* first = surface.getLine(y);
    std::uint8_t* last = surface.getLine(y + height - 1);
    // The real line addresses are checked, so rows stored in any other order fall back to the
    // per-row loop.
    if (!first || last != first + rowBytes * std::size_t(height - 1))
        return nullptr;
    return first + std::size_t(x) * 4;
}

} // namespace

SoftBlendRow selectScalarBlendRow(const SoftBlendParams& p)
{
    switch (p.layerMode) {
    case SOFT_MODE_ADD:
        return rowForMode<SOFT_MODE_ADD>(p);
    case SOFT_MODE_MULTIPLY:
        return rowForMode<SOFT_MODE_MULTIPLY>(p);
    case SOFT_MODE_SCREEN:
        return rowForMode<SOFT_MODE_SCREEN>(p);
    case SOFT_MODE_COLOR_KEY:
        if (p.targetAlpha)
            return p.alpha >= 255 ? &colorKeyAlphaRow<true> : &colorKeyAlphaRow<false>;
        return p.alpha >= 255 ? &colorKeyOpaqueRow<true> : &colorKeyOpaqueRow<false>;
    default:
        return rowForMode<SOFT_MODE_NORMAL>(p); // unknown modes draw as normal
    }
}

int softSimdLevel()
{
    if (avx2Usable())
        return SOFT_SIMD_AVX2;
#ifdef __SSE2__
    return SOFT_SIMD_SSE2;
#else
    return SOFT_SIMD_NONE;
#endif
}

SoftBlendRow selectBlendRowAt(const SoftBlendParams& p, int level)
{
    // Null means no row at that level for these parameters, or an unknown level; AVX2 is checked
    // again so naming it directly never gives a row the machine cannot run.
    switch (level) {
    case SOFT_SIMD_NONE:
        return selectScalarBlendRow(p);
    case SOFT_SIMD_SSE2:
        return selectSse2BlendRow(p);
    case SOFT_SIMD_AVX2:
        return avx2Usable() ? selectAvx2BlendRow(p) : nullptr;
    default:
        return nullptr;
    }
}

SoftBlendRow selectSimdBlendRow(const SoftBlendParams& p)
{
    // Tries the best level first and falls down to SSE2; the scalar rows are not among the levels
    // tried here.
    for (int level = softSimdLevel(); level > SOFT_SIMD_NONE; --level)
        if (const SoftBlendRow row = selectBlendRowAt(p, level))
            return row;
    return nullptr;
}

SoftBlendRow selectBlendRow(const SoftBlendParams& p)
{
    SoftBlendRow simd = selectSimdBlendRow(p);
    return simd ? simd : selectScalarBlendRow(p);
}

int softLayerAlpha(float alpha)
{
    // NaN and anything at or below 0 give 0; 0.5 gives floor(128.0) = 128, and 0.999 gives 255.
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return int(std::floor(alpha * 255.0f + 0.5f));
}

bool blendBlock(ISurface& target, int targetX, int targetY, ISurface& source, int sourceX, int sourceY,
    int width, int height, const SoftBlendParams& params)
{
    // Error flag: a block reaching outside either surface is refused before any pixel is touched.
    if (!blockInside(target, targetX, targetY, width, height)
        || !blockInside(source, sourceX, sourceY, width, height))
        return true;
    const SoftBlendRow row = selectBlendRow(params);
    target.lock();
    source.lock();
    // Joined runs only when both surfaces allow them; otherwise the row function is called once
    // per row.
    if (std::uint8_t* d = rowsAsOneRun(target, targetX, targetY, width, height)) {
        if (std::uint8_t* s = rowsAsOneRun(source, sourceX, sourceY, width, height)) {
            row(d, s, width * height, params);
            return false;
        }
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = target.getLine(targetY + y);
        std::uint8_t* s = source.getLine(sourceY + y);
        // A missing line ends the blend with an error, leaving the rows before it already blended.
        if (!d || !s)
            return true;
        row(d + std::size_t(targetX) * 4, s + std::size_t(sourceX) * 4, width, params);
    }
    return false;
}

bool copyBlock(ISurface& target, int targetX, int targetY, ISurface& source, int sourceX, int sourceY,
    int width, int height, bool sourceAlpha)
{
    if (!blockInside(target, targetX, targetY, width, height)
        || !blockInside(source, sourceX, sourceY, width, height))
        return true;
    // An opaque source's fourth byte means nothing; in a target with alpha it would.
    const bool makeOpaque = !sourceAlpha && target.getPixelBits() == ISurface::PIXEL_A8R8G8B8;
    target.lock();
    source.lock();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = target.getLine(targetY + y);
        std::uint8_t* s = source.getLine(sourceY + y);
        if (!d || !s)
            return true;
        d += std::size_t(targetX) * 4;
        // All four bytes are copied first; the loop below then sets the fourth to 255 only for an
        // opaque source into a target with alpha.
        std::memcpy(d, s + std::size_t(sourceX) * 4, std::size_t(width) * 4);
        for (int x = 0; makeOpaque && x < width; ++x)
            d[std::size_t(x) * 4 + 3] = 255;
    }
    return false;
}

} // namespace velmora
