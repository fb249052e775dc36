// The memory surface: checked sizes, zeroed pixels, bounds-checked row access.
#include "render/surface.h"

#include "base/log.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace velmora {

int bytesPerPixel(int pixelBits)
{
    return pixelBits == ISurface::PIXEL_A8 ? 1 : 4;
}

void CSurface::FreePixels::operator()(std::uint8_t* pixels) const
{
    std::free(pixels);
}

void CSurface::reset()
{
    pixels_.reset();
    width_ = 0;
    height_ = 0;
    pixelBits_ = PIXEL_A8R8G8B8;
    flags_ = 0;
}

bool CSurface::create(int width, int height, int pixelBits, int flags)
{
    reset();
    if (pixelBits < PIXEL_A8 || pixelBits > PIXEL_A8R8G8B8) {
        logMessage(LOG_ERROR, "surface: unknown pixel format %d", pixelBits);
        return true;
    }
    if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) {
        logMessage(LOG_ERROR, "surface: size %dx%d outside 0..%d", width, height, MAX_SIDE);
        return true;
    }
    // Within MAX_SIDE the product fits easily in size_t; the cap is what keeps it honest.
    const std::size_t bytes
        = std::size_t(width) * std::size_t(height) * std::size_t(bytesPerPixel(pixelBits));
    if (bytes > 0) {
        // Nothing uninitialised may ever reach the screen: zeroed by calloc (fresh zero pages
        // for big images), for X8R8G8B8 filled opaque black below, or written whole by the
        // decoder, which discards the surface when it cannot. Zeroing what a decoder is about
        // to overwrite cost a tenth of a JPEG decode once the heap hands back used memory.
        const bool decoderFills = (flags & FLAG_DECODER_FILLS) != 0;
        const bool filledBelow = pixelBits == PIXEL_X8R8G8B8 && !decoderFills;
        pixels_.reset(static_cast<std::uint8_t*>(
            filledBelow || decoderFills ? std::malloc(bytes) : std::calloc(bytes, 1)));
        if (!pixels_) {
            logMessage(LOG_ERROR, "surface: out of memory for %dx%d", width, height);
            return true;
        }
    }
    width_ = width;
    height_ = height;
    pixelBits_ = pixelBits;
    flags_ = flags & ~FLAG_DECODER_FILLS;
    if (pixelBits == PIXEL_X8R8G8B8 && !(flags & FLAG_DECODER_FILLS))
        fill(0xFF000000u);
    return false;
}

std::uint64_t CSurface::getByteSize() const
{
    return std::uint64_t(width_) * std::uint64_t(height_) * std::uint64_t(getBytesPerPixel());
}

std::uint8_t* CSurface::getLine(int y)
{
    if (!pixels_ || y < 0 || y >= height_)
        return nullptr;
    return pixels_.get() + std::size_t(y) * std::size_t(getPitch());
}

std::int64_t CSurface::getPixel(int x, int y)
{
    std::uint8_t* line = getLine(y);
    if (!line || x < 0 || x >= width_)
        return -1;
    if (pixelBits_ == PIXEL_A8)
        return line[x];
    const std::uint8_t* pixel = line + std::size_t(x) * 4;
    return std::int64_t(pixel[0]) | std::int64_t(pixel[1]) << 8 | std::int64_t(pixel[2]) << 16
        | std::int64_t(pixel[3]) << 24;
}

void CSurface::fill(std::uint32_t value)
{
    if (!pixels_)
        return;
    const std::size_t count = std::size_t(width_) * std::size_t(height_);
    if (pixelBits_ == PIXEL_A8) {
        std::memset(pixels_.get(), int(value & 0xFF), count);
        return;
    }
    // The buffer comes from malloc, aligned for any type; a little-endian word is B, G, R, A.
    static_assert(std::endian::native == std::endian::little);
    std::fill_n(reinterpret_cast<std::uint32_t*>(pixels_.get()), count, value);
}

void CSurface::clear()
{
    if (pixels_)
        std::memset(pixels_.get(), 0, std::size_t(getByteSize()));
}

} // namespace velmora
