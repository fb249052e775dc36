// Destination rectangles and the 16.16 inverse-mapped resampler of software layers.
#include "render/soft_prepare.h"

#include "render/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
    }

    bool empty() const { return window_.left >= window_.right || window_.top >= window_.bottom; }
    std::uint32_t outside() const { return job_.outside; }

    // x, y: the local position of a destination pixel's centre, 16.16.
    std::uint32_t sample(std::int64_t x, std::int64_t y) const
    {
        if (x < window_.left * kOne || x >= window_.right * kOne || y < window_.top * kOne
            || y >= window_.bottom * kOne)
            return job_.outside;
        std::uint32_t pixel = job_.smooth ? smoothPixel(x, y) : at(int(x >> 16), int(y >> 16));
        if (mask_) {
            const std::uint32_t m = maskAt(int(x >> 16), int(y >> 16));
            pixel = (pixel & 0xFFFFFFu) | ((((pixel >> 24) * (m + 1)) >> 8) << 24);
        }
        return pixel;
    }

private:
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
        return bilinear(at(int(ix), int(iy)), at(int(ix) + 1, int(iy)), at(int(ix), int(iy) + 1),
            at(int(ix) + 1, int(iy) + 1), fx, fy);
    }

    const SoftResampleJob& job_;
    const SourcePixels& pixels_;
    const SourcePixels* mask_;
    Window window_ {};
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
    if (!job.source || dest.getWidth() <= 0 || dest.getHeight() <= 0
        || out.create(dest.getWidth(), dest.getHeight(), ISurface::PIXEL_A8R8G8B8, 0))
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
