// Destination rectangles and the 16.16 inverse-mapped resampler of software layers.
#include "render/soft_prepare.h"

#include "render/soft_prepare_simd.h"
#include "render/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora {
namespace {

// Far outside any target, yet a width of twice this still fits an int.
constexpr double kCoordinateLimit = double(1 << 29);
// Inverse elements beyond this are a picture scaled to nothing; 16.16 steps of them
// across a whole row still fit comfortably in 64 bits.
constexpr double kInverseLimit = double(1 << 20);
constexpr std::int64_t kOne = 1 << 16;
constexpr std::int64_t kHalf = 1 << 15;

int ceilClamped(double value)
{
    return int(std::ceil(std::clamp(value, -kCoordinateLimit, kCoordinateLimit)));
}

struct Inverse {
    double m00, m01, tx, m10, m11, ty;
};

// In double: the float inverse loses bits that matter a thousand pixels away.
bool invert(const CMatrix2D& m, Inverse& out)
{
    const double a = m.getM00(), b = m.getM01(), c = m.getM10(), d = m.getM11();
    const double det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12)
        return true;
    out.m00 = d / det;
    out.m01 = -b / det;
    out.m10 = -c / det;
    out.m11 = a / det;
    out.tx = -(out.m00 * m.getTx() + out.m01 * m.getTy());
    out.ty = -(out.m10 * m.getTx() + out.m11 * m.getTy());
    for (double v : { out.m00, out.m01, out.m10, out.m11 })
        if (!(std::fabs(v) <= kInverseLimit))
            return true;
    return !std::isfinite(out.tx) || !std::isfinite(out.ty);
}

// Rows of the source and how to read one pixel of it as B, G, R, A.
class SourcePixels {
public:
    explicit SourcePixels(ISurface& surface)
        : bits_(surface.getPixelBits())
        , rows_(std::size_t(surface.getHeight()))
    {
        surface.lock();
        for (int y = 0; y < surface.getHeight(); ++y) {
            rows_[std::size_t(y)] = surface.getLine(y);
            complete_ = complete_ && rows_[std::size_t(y)];
        }
    }
    bool complete() const { return complete_; }

    bool fourBytes() const { return bits_ != ISurface::PIXEL_A8; }
    // What a pixel read from this surface is ORed with: opaque pixels carry no alpha.
    std::uint32_t alphaFill() const { return bits_ == ISurface::PIXEL_X8R8G8B8 ? 0xFF000000u : 0u; }
    // The first byte of each row, for loops that know the pixel size themselves.
    const std::uint8_t* const* rows() const { return rows_.data(); }
    const std::uint8_t* address(int x, int y) const
    {
        return rows_[std::size_t(y)] + std::size_t(x) * (fourBytes() ? 4 : 1);
    }

    // count pixels from (x, y) on, as get() reads them.
    void copyRow(int x, int y, int count, std::uint32_t* out) const
    {
        if (!fourBytes()) {
            for (int i = 0; i < count; ++i)
                out[i] = get(x + i, y);
            return;
        }
        std::memcpy(out, address(x, y), std::size_t(count) * 4);
        if (const std::uint32_t fill = alphaFill())
            for (int i = 0; i < count; ++i)
                out[i] |= fill;
    }

    std::uint32_t get(int x, int y) const
    {
        const std::uint8_t* row = rows_[std::size_t(y)];
        if (bits_ == ISurface::PIXEL_A8)
            return 0xFF000000u | row[x] * 0x010101u;
        std::uint32_t value;
        std::memcpy(&value, row + std::size_t(x) * 4, 4);
        return bits_ == ISurface::PIXEL_X8R8G8B8 ? value | 0xFF000000u : value;
    }

private:
    int bits_;
    std::vector<const std::uint8_t*> rows_;
    bool complete_ = true;
};

// Weights from the 8-bit fractions; each weighted byte is taken >> 8 on its own, so
// four weights summing up to 259 never lift a channel past 255, and fx = fy = 0 gives
// the left-top pixel exactly.
std::uint32_t bilinear(std::uint32_t lt, std::uint32_t rt, std::uint32_t lb, std::uint32_t rb, int fx, int fy)
{
    const std::uint32_t wLt = (((256 - fy) * (255 - fx)) >> 8) + 1;
    const std::uint32_t wRt = (((256 - fy) * fx) >> 8) + 1;
    const std::uint32_t wLb = (((fy + 1) * (255 - fx)) >> 8) + 1;
    const std::uint32_t wRb = (((fy + 1) * fx) >> 8) + 1;
    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t value = ((wLt * ((lt >> shift) & 0xFF)) >> 8)
            + ((wRt * ((rt >> shift) & 0xFF)) >> 8) + ((wLb * ((lb >> shift) & 0xFF)) >> 8)
            + ((wRb * ((rb >> shift) & 0xFF)) >> 8);
        result |= value << shift;
    }
    return result;
}

#ifdef __SSE2__
// For each 8-bit fraction fx: 255 - fx in the left pixel's four words, fx in the right one's.
struct AcrossWeights {
    alignas(16) std::uint16_t words[256][8];
};
constexpr AcrossWeights kAcross = [] {
    AcrossWeights table {};
    for (int fx = 0; fx < 256; ++fx)
        for (int i = 0; i < 8; ++i)
            table.words[fx][i] = std::uint16_t(i < 4 ? 255 - fx : fx);
    return table;
}();

// bilinear's weights and per-term truncation in sixteen-bit lanes: a weight is at most 256
// and a channel 255, so no product passes 65280. The left and right pixels of a row are
// neighbours in memory and come in one load.
inline std::uint32_t bilinearSse2(
    const std::uint8_t* top, const std::uint8_t* bottom, int fx, int fy, std::uint32_t alphaFill)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i fill = _mm_set1_epi32(int(alphaFill));
    const __m128i upper
        = _mm_unpacklo_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)), fill), zero);
    const __m128i lower = _mm_unpacklo_epi8(
        _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)), fill), zero);
    const __m128i across = _mm_load_si128(reinterpret_cast<const __m128i*>(kAcross.words[fx]));
    const __m128i upperWeights
        = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(across, _mm_set1_epi16(short(256 - fy))), 8), one);
    const __m128i lowerWeights
        = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(across, _mm_set1_epi16(short(fy + 1))), 8), one);
    __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(upper, upperWeights), 8),
        _mm_srli_epi16(_mm_mullo_epi16(lower, lowerWeights), 8));
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
}
#endif

// Where a bilinear pixel reads: its left-top neighbour in two rows, and the fractions.
struct Spot {
    const std::uint8_t* top;
    const std::uint8_t* bottom;
    int fx, fy;
};

inline std::uint32_t maskedPixel(std::uint32_t pixel, std::uint32_t maskByte)
{
    return (pixel & 0xFFFFFFu) | ((((pixel >> 24) * (maskByte + 1)) >> 8) << 24);
}

// maskedPixel over a row, four pixels at a time where SSE2 is there.
void applyMaskRow(const std::uint8_t* mask, std::uint32_t* pixels, int count)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    for (; i + 4 <= count; i += 4) {
        int bytes;
        std::memcpy(&bytes, mask + i, 4);
        const __m128i m = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        // alpha x (mask + 1) is below 65536 and both high words are 0: a sixteen-bit multiply.
        const __m128i product = _mm_mullo_epi16(_mm_srli_epi32(p, 24), _mm_add_epi32(m, one));
        const __m128i alpha = _mm_slli_epi32(_mm_srli_epi32(product, 8), 24);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(pixels + i), _mm_or_si128(_mm_and_si128(p, colour), alpha));
    }
#endif
    for (; i < count; ++i)
        pixels[i] = maskedPixel(pixels[i], mask[i]);
}

// The part of the source that exists, in local pixels: [left, right) x [top, bottom).
struct Window {
    std::int64_t left, top, right, bottom;
};

class Sampler {
public:
    Sampler(const SoftResampleJob& job, const SourcePixels& pixels, const SourcePixels* mask)
        : job_(job)
        , pixels_(pixels)
        , mask_(mask)
    {
        const TRectI& r = job.sourceRect;
        window_.left = std::max<std::int64_t>(0, -std::int64_t(r.getLeft()));
        window_.top = std::max<std::int64_t>(0, -std::int64_t(r.getTop()));
        window_.right
            = std::min<std::int64_t>(r.getWidth(), std::int64_t(job.source->getWidth()) - r.getLeft());
        window_.bottom
            = std::min<std::int64_t>(r.getHeight(), std::int64_t(job.source->getHeight()) - r.getTop());
        wideRuns_ = wideRunsUsable();
    }

    bool empty() const { return window_.left >= window_.right || window_.top >= window_.bottom; }
    std::uint32_t outside() const { return job_.outside; }

    // A row of a picture that is only moved and read to the nearest pixel: x steps by exactly
    // one source pixel, so the row is a run of source pixels between two runs of outside.
    bool shiftsWhole(std::int64_t stepX, std::int64_t stepY) const
    {
        return job_.simdLevel >= SOFT_SIMD_SSE2 && !job_.smooth && stepX == kOne && stepY == 0;
    }
    // Bilinear rows of a four-byte source: a pixel whose four neighbours all lie inside the
    // window is mixed here at once; the rest (edges, outside) take the general path.
    bool mixesFourBytes() const
    {
#ifdef __SSE2__
        return job_.simdLevel >= SOFT_SIMD_SSE2 && job_.smooth && pixels_.fourBytes();
#else
        return false;
#endif
    }
    void smoothRow(std::int64_t x, std::int64_t y, std::int64_t stepX, std::int64_t stepY, int count,
        std::uint32_t* out) const
    {
#ifdef __SSE2__
        const Grid grid = gridOf();
        if (wideRuns_) {
            // The interior pixels of a row are one run: each neighbour index is a monotonic
            // function of the pixel's place, and the interior is where both lie in a range.
            int begin = 0, end = count;
            Spot spot;
            while (begin < count && !locate(grid, x + begin * stepX, y + begin * stepY, spot))
                ++begin;
            while (end > begin && !locate(grid, x + (end - 1) * stepX, y + (end - 1) * stepY, spot))
                --end;
            if (end - begin >= 8) {
                const std::int64_t runX = x + begin * stepX, runY = y + begin * stepY;
                mixRow(grid, x, y, stepX, stepY, 0, begin, out);
                const int done
                    = bilinearRunAvx2(runOf(grid, runX, runY, stepX, stepY), out + begin, end - begin);
                if (mask_)
                    for (int i = begin; i < begin + done; ++i)
                        out[i] = withMask(out[i], x + i * stepX, y + i * stepY);
                mixRow(grid, x, y, stepX, stepY, begin + done, count, out);
                return;
            }
        }
        mixRow(grid, x, y, stepX, stepY, 0, count, out);
#endif
    }

    void shiftedRow(std::int64_t x, std::int64_t y, int count, std::uint32_t* out) const
    {
        // Floors: x >= left x 1.0 exactly when x >> 16 >= left, and the same for the others.
        const std::int64_t row = y >> 16, column = x >> 16;
        std::int64_t begin = 0, end = 0;
        if (row >= window_.top && row < window_.bottom) {
            begin = std::clamp<std::int64_t>(window_.left - column, 0, count);
            end = std::clamp<std::int64_t>(window_.right - column, begin, count);
        }
        std::fill(out, out + begin, job_.outside);
        std::fill(out + end, out + count, job_.outside);
        if (begin == end)
            return;
        const int sourceX = int(column + begin) + job_.sourceRect.getLeft();
        const int sourceY = int(row) + job_.sourceRect.getTop();
        pixels_.copyRow(sourceX, sourceY, int(end - begin), out + begin);
        if (mask_)
            applyMaskRow(mask_->address(sourceX, sourceY), out + begin, int(end - begin));
    }

    // x, y: the local position of a destination pixel's centre, 16.16.
    std::uint32_t sample(std::int64_t x, std::int64_t y) const
    {
        if (x < window_.left * kOne || x >= window_.right * kOne || y < window_.top * kOne
            || y >= window_.bottom * kOne)
            return job_.outside;
        std::uint32_t pixel = job_.smooth ? smoothPixel(x, y) : at(int(x >> 16), int(y >> 16));
        if (mask_)
            pixel = maskedPixel(pixel, maskAt(int(x >> 16), int(y >> 16)));
        return pixel;
    }

private:
    // The interior of the window in left-top neighbours: [left, left + spanX) x [top, top + spanY).
    struct Grid {
        std::uint64_t spanX, spanY;
        std::int64_t left, top;
        int originX;
        const std::uint8_t* const* rows; // the source row of the window's top, four-byte pixels
    };
    Grid gridOf() const
    {
        return Grid { std::uint64_t(window_.right - 1 - window_.left),
            std::uint64_t(window_.bottom - 1 - window_.top), window_.left, window_.top,
            int(window_.left) + job_.sourceRect.getLeft(),
            pixels_.rows() + window_.top + job_.sourceRect.getTop() };
    }
    // Where the pixel centred at (x, y) reads when all four neighbours are inside the window.
    bool locate(const Grid& grid, std::int64_t x, std::int64_t y, Spot& spot) const
    {
        const std::int64_t px = x - kHalf, py = y - kHalf;
        // Unsigned: a position left of or above the window wraps to a huge offset.
        const std::uint64_t ix = std::uint64_t((px >> 16) - grid.left);
        const std::uint64_t iy = std::uint64_t((py >> 16) - grid.top);
        if (ix >= grid.spanX || iy >= grid.spanY)
            return false;
        const std::size_t offset = (std::size_t(ix) + std::size_t(grid.originX)) * 4;
        const std::uint8_t* const* rows = grid.rows + iy;
        spot = Spot { rows[0] + offset, rows[1] + offset, int((px >> 8) & 0xFF), int((py >> 8) & 0xFF) };
        return true;
    }
#ifdef __SSE2__
    // Pixels [from, to) of a row, one at a time.
    void mixRow(const Grid& grid, std::int64_t x, std::int64_t y, std::int64_t stepX, std::int64_t stepY,
        int from, int to, std::uint32_t* out) const
    {
        const std::uint32_t fill = pixels_.alphaFill();
        x += from * stepX;
        y += from * stepY;
        for (int i = from; i < to; ++i, x += stepX, y += stepY) {
            Spot spot;
            out[i] = locate(grid, x, y, spot)
                ? withMask(bilinearSse2(spot.top, spot.bottom, spot.fx, spot.fy, fill), x, y)
                : sample(x, y);
        }
    }
#endif

    // Whether interior runs may go eight pixels at a time: the processor runs AVX2, the
    // window's rows lie a fixed pitch apart, and every offset and position of the window
    // fits the 32-bit lanes.
    bool wideRunsUsable() const
    {
        if (!mixesFourBytes() || job_.simdLevel < SOFT_SIMD_AVX2 || softSimdLevel() < SOFT_SIMD_AVX2
            || empty())
            return false;
        const Grid grid = gridOf();
        if (grid.spanX == 0 || grid.spanY == 0 || grid.spanX >= 32768 || grid.spanY >= 32768)
            return false;
        const auto first = reinterpret_cast<std::uintptr_t>(grid.rows[0]);
        const std::uintptr_t pitch = reinterpret_cast<std::uintptr_t>(grid.rows[1]) - first;
        if (pitch == 0 || pitch >= (std::uintptr_t(1) << 31)
            || (grid.spanY + 1) * pitch >= (std::uint64_t(1) << 31)
            || (std::uint64_t(grid.originX) + grid.spanX + 1) * 4 > pitch)
            return false;
        for (std::uint64_t row = 2; row <= grid.spanY; ++row)
            if (reinterpret_cast<std::uintptr_t>(grid.rows[row]) != first + row * pitch)
                return false;
        return true;
    }
    // The run of interior pixels from the one centred at (x, y): positions relative to the
    // window's top-left neighbour, which keeps them small and non-negative.
    SoftBilinearRun runOf(
        const Grid& grid, std::int64_t x, std::int64_t y, std::int64_t stepX, std::int64_t stepY) const
    {
        SoftBilinearRun run;
        run.origin = grid.rows[0] + std::size_t(grid.originX) * 4;
        run.pitch = std::int32_t(
            reinterpret_cast<std::uintptr_t>(grid.rows[1]) - reinterpret_cast<std::uintptr_t>(grid.rows[0]));
        run.x = std::uint32_t(x - kHalf - grid.left * kOne);
        run.y = std::uint32_t(y - kHalf - grid.top * kOne);
        run.stepX = std::uint32_t(stepX);
        run.stepY = std::uint32_t(stepY);
        run.alphaFill = pixels_.alphaFill();
        return run;
    }

    std::uint32_t withMask(std::uint32_t pixel, std::int64_t x, std::int64_t y) const
    {
        return mask_ ? maskedPixel(pixel, maskAt(int(x >> 16), int(y >> 16))) : pixel;
    }

    std::uint32_t at(int x, int y) const
    {
        return pixels_.get(x + job_.sourceRect.getLeft(), y + job_.sourceRect.getTop());
    }
    std::uint32_t maskAt(int x, int y) const
    {
        return mask_->get(x + job_.sourceRect.getLeft(), y + job_.sourceRect.getTop()) & 0xFF;
    }

    std::uint32_t smoothPixel(std::int64_t x, std::int64_t y) const
    {
        // Pixel centres sit at .5: shift so that an exact centre has fraction 0.
        std::int64_t px = x - kHalf, py = y - kHalf;
        int fx = int((px >> 8) & 0xFF), fy = int((py >> 8) & 0xFF);
        std::int64_t ix = px >> 16, iy = py >> 16;
        if (ix < window_.left) {
            ix = window_.left;
            fx = 0;
        }
        if (iy < window_.top) {
            iy = window_.top;
            fy = 0;
        }
        if (ix >= window_.right - 1 || iy >= window_.bottom - 1)
            return at(int(ix), int(iy)); // the last column or row is copied, not blended
#ifdef __SSE2__
        if (job_.simdLevel >= SOFT_SIMD_SSE2 && pixels_.fourBytes()) {
            const int left = int(ix) + job_.sourceRect.getLeft(), top = int(iy) + job_.sourceRect.getTop();
            return bilinearSse2(
                pixels_.address(left, top), pixels_.address(left, top + 1), fx, fy, pixels_.alphaFill());
        }
#endif
        return bilinear(at(int(ix), int(iy)), at(int(ix) + 1, int(iy)), at(int(ix), int(iy) + 1),
            at(int(ix) + 1, int(iy) + 1), fx, fy);
    }

    const SoftResampleJob& job_;
    const SourcePixels& pixels_;
    const SourcePixels* mask_;
    Window window_ {};
    bool wideRuns_ = false;
};

std::int64_t toFixed(double value)
{
    return std::llround(value * double(kOne));
}

void fillRow(const Sampler& sampler, const Inverse& inv, const TRectI& dest, int row, std::uint32_t* out)
{
    const double cx = dest.getLeft() + 0.5;
    const double cy = dest.getTop() + row + 0.5;
    const double startX = inv.m00 * cx + inv.m01 * cy + inv.tx;
    const double startY = inv.m10 * cx + inv.m11 * cy + inv.ty;
    if (!(std::fabs(startX) < 0x1p40) || !(std::fabs(startY) < 0x1p40)) {
        std::fill(out, out + dest.getWidth(), sampler.outside());
        return;
    }
    std::int64_t x = toFixed(startX), y = toFixed(startY);
    const std::int64_t stepX = toFixed(inv.m00), stepY = toFixed(inv.m10);
    if (sampler.shiftsWhole(stepX, stepY)) {
        sampler.shiftedRow(x, y, dest.getWidth(), out);
        return;
    }
    if (sampler.mixesFourBytes()) {
        sampler.smoothRow(x, y, stepX, stepY, dest.getWidth(), out);
        return;
    }
    for (int i = 0; i < dest.getWidth(); ++i, x += stepX, y += stepY)
        out[i] = sampler.sample(x, y);
}

bool maskUsable(const SoftResampleJob& job)
{
    return job.mask && job.mask->getPixelBits() == ISurface::PIXEL_A8
        && job.mask->getWidth() == job.source->getWidth() && job.mask->getHeight() == job.source->getHeight();
}

} // namespace

bool softDestinationRect(const CMatrix2D& m, int width, int height, TRectI& rect)
{
    if (width <= 0 || height <= 0)
        return true;
    const double xs[4] = { 0.0, double(width), double(width), 0.0 };
    const double ys[4] = { 0.0, 0.0, double(height), double(height) };
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        const double x = double(m.getM00()) * xs[i] + double(m.getM01()) * ys[i] + m.getTx();
        const double y = double(m.getM10()) * xs[i] + double(m.getM11()) * ys[i] + m.getTy();
        if (!std::isfinite(x) || !std::isfinite(y))
            return true;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Pixel j is drawn when its centre j + 0.5 lies in [left, right): the sampler's own
    // test, so the rectangle and the resampled picture never disagree by a column.
    const int l = ceilClamped(left - 0.5), t = ceilClamped(top - 0.5);
    const int r = ceilClamped(right - 0.5) - 1, b = ceilClamped(bottom - 0.5) - 1;
    if (r < l || b < t)
        return true;
    rect = TRectI(l, t, r - l + 1, b - t + 1);
    return false;
}

TRectI intersectTarget(const TRectI& rect, int width, int height)
{
    const int left = std::max(rect.getLeft(), 0);
    const int top = std::max(rect.getTop(), 0);
    const int right = std::min(rect.getRight(), width - 1);
    const int bottom = std::min(rect.getBottom(), height - 1);
    return TRectI(left, top, std::max(0, right - left + 1), std::max(0, bottom - top + 1));
}

bool resampleImage(const SoftResampleJob& job, ISurface& out)
{
    const TRectI& dest = job.destination;
    if (!job.source || dest.getWidth() <= 0 || dest.getHeight() <= 0)
        return true;
    // Every pixel is written below, so a surface of the right kind is refilled, not remade:
    // a fresh full-screen buffer costs a page fault per 4 KB every frame.
    const bool reusable = out.getPixelBits() == ISurface::PIXEL_A8R8G8B8 && out.getWidth() == dest.getWidth()
        && out.getHeight() == dest.getHeight();
    if (!reusable && out.create(dest.getWidth(), dest.getHeight(), ISurface::PIXEL_A8R8G8B8, 0))
        return true;
    Inverse inv {};
    if (invert(job.matrix, inv))
        return true;
    const SourcePixels pixels(*job.source);
    std::unique_ptr<SourcePixels> mask;
    if (maskUsable(job))
        mask = std::make_unique<SourcePixels>(*job.mask);
    if (!pixels.complete() || (mask && !mask->complete()))
        return true;
    const Sampler sampler(job, pixels, mask.get());
    out.lock();
    for (int row = 0; row < dest.getHeight(); ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.getLine(row));
        if (!line)
            return true;
        if (sampler.empty())
            std::fill(line, line + dest.getWidth(), job.outside);
        else
            fillRow(sampler, inv, dest, row, line);
    }
    return false;
}

} // namespace velmora
