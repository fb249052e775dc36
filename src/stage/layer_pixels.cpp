// Pixel operations on layer surfaces: the lyedit modes, copies, scaling, script colours.
#include "stage/layer_pixels.h"

#include "base/number.h"
#include "render/soft_blend.h"
#include "render/soft_prepare.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Runs edit once for each 4-byte pixel, row by row. Returns true (the error flag) when the surface
// is not editable or a row cannot be reached, and false once every row is done.
template <typename PixelFunction> bool forEachPixel(ISurface& surface, PixelFunction&& edit)
{
    if (!isEditableSurface(surface))
        return true;
    surface.lock();
    for (int y = 0; y < surface.getHeight(); ++y) {
        std::uint8_t* pixel = surface.getLine(y);
        if (!pixel)
            return true;
        // The pointer steps 4 bytes per column, which matches the 4-byte check in
        // isEditableSurface.
        for (int x = 0; x < surface.getWidth(); ++x, pixel += 4)
            edit(pixel);
    }
    return false;
}

double luminance(const std::uint8_t* bgra)
{
    // Bytes are B, G, R. The weights sum to about 1, so white gives about 255.0 and the value
    // stays within 0..255 when truncated to a byte.
    return bgra[1] * 0.586611 + bgra[2] * 0.298912 + bgra[0] * 0.114478;
}

SurfacePtr newSurface(const RendererPtr& renderer)
{
    // Without a renderer the surface is a plain CSurface.
    return renderer ? renderer->createSurface() : std::make_shared<CSurface>();
}

bool isValidSide(int side)
{
    return side >= 1 && side <= ISurface::MAX_SIDE;
}

// resampleImage writes B, G, R, A; a grey source comes back as grey B = G = R.
bool copyPixelsAs(ISurface& from, ISurface& to)
{
    from.lock();
    to.lock();
    // An A8 target keeps one byte per pixel: the first (blue) byte of the 4-byte resampled pixel,
    // which equals the grey value for a grey source.
    const bool grey = to.getPixelBits() == ISurface::PIXEL_A8;
    for (int y = 0; y < to.getHeight(); ++y) {
        const std::uint8_t* in = from.getLine(y);
        std::uint8_t* out = to.getLine(y);
        if (!in || !out)
            return true;
        if (!grey) {
            // Other formats take the B, G, R, A row as it is, 4 bytes per pixel.
            std::memcpy(out, in, std::size_t(to.getWidth()) * 4);
            continue;
        }
        for (int x = 0; x < to.getWidth(); ++x)
            out[x] = in[std::size_t(x) * 4];
    }
    return false;
}

} // namespace

std::uint32_t parseLayerColor(const std::string& text)
{
    // Example: "ff0000" has six digits, so it becomes 0xFFFF0000; "80ff0000" stays 0x80FF0000,
    // keeping its own alpha.
    std::uint32_t value = strtoul32(text, 16);
    // A length of 8 with the prefix means exactly six digits follow it.
    const bool prefixed = text.size() == 8 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (text.size() == 6 || prefixed)
        value |= 0xFF000000u;
    return value;
}

bool isEditableSurface(ISurface& surface)
{
    return surface.getBytesPerPixel() == 4 && surface.getWidth() > 0 && surface.getHeight() > 0;
}

bool negatePixels(ISurface& surface)
{
    // Inverts B, G, R; byte 3 (alpha) is left as it was.
    return forEachPixel(surface, [](std::uint8_t* p) {
        for (int i = 0; i < 3; ++i)
            p[i] = std::uint8_t(255 - p[i]);
    });
}

bool grayPixels(ISurface& surface)
{
    return forEachPixel(surface, [](std::uint8_t* p) {
        const auto y = std::uint8_t(luminance(p));
        p[0] = p[1] = p[2] = y;
    });
}

bool sepiaPixels(ISurface& surface)
{
    return forEachPixel(surface, [](std::uint8_t* p) {
        const double y = luminance(p);
        // Luminance scaled by 240, 200 and 145 over 256 for R, G and B: white gives 239, 199, 144.
        p[2] = std::uint8_t(int(y * 240) >> 8);
        p[1] = std::uint8_t(int(y * 200) >> 8);
        p[0] = std::uint8_t(int(y * 145) >> 8);
    });
}

bool addColorPixels(ISurface& surface, std::uint32_t argb)
{
    return forEachPixel(surface, [argb](std::uint8_t* p) {
        // i walks B, G, R, A, matching argb shifted by 0, 8, 16, 24. Example: 200 plus 0x80
        // saturates at 255.
        for (int i = 0; i < 4; ++i)
            p[i] = std::uint8_t(std::min(255u, p[i] + ((argb >> (8 * i)) & 0xFF)));
    });
}

bool multiplyColorPixels(ISurface& surface, std::uint32_t argb)
{
    return forEachPixel(surface, [argb](std::uint8_t* p) {
        // Divides by 256, not 255: byte 128 halves a channel (200 -> 100), and byte 255 gives 200
        // * 255 >> 8 = 199.
        for (int i = 0; i < 3; ++i)
            p[i] = std::uint8_t((p[i] * ((argb >> (8 * i)) & 0xFF)) >> 8);
    });
}

bool blendPixels(ISurface& surface, ISurface& image, int left, int top)
{
    if (!isEditableSurface(surface) || !isEditableSurface(image))
        return true;
    // The part of the image that lands on the surface, worked out in 64 bits: scripts may pass any
    // int, and negating INT_MIN in 32 bits is undefined.
    const long long x = left, y = top;
    // Example: left = -10, image 50 wide, surface 30 wide. Then fromX = 10, right = min(30, 40) =
    // 30 and width = 30 - 0 = 30, so image columns 10..39 land on surface columns 0..29.
    const long long fromX = std::max(0LL, -x), fromY = std::max(0LL, -y);
    const long long right = std::min<long long>(surface.getWidth(), x + image.getWidth());
    const long long bottom = std::min<long long>(surface.getHeight(), y + image.getHeight());
    const long long width = right - std::max(0LL, x), height = bottom - std::max(0LL, y);
    // An image lying wholly off the surface is not an error: false is returned and nothing is
    // drawn.
    if (width <= 0 || height <= 0)
        return false;
    // Past this point every value lies within the two surfaces, so it fits an int.
    SoftBlendParams params;
    // Each side blends with alpha only when its pixel format carries alpha.
    params.targetAlpha = surface.getPixelBits() == ISurface::PIXEL_A8R8G8B8;
    params.sourceAlpha = image.getPixelBits() == ISurface::PIXEL_A8R8G8B8;
    return blendBlock(surface, int(std::max(0LL, x)), int(std::max(0LL, y)), image, int(fromX), int(fromY),
        int(width), int(height), params);
}

SurfacePtr copySurface(const RendererPtr& renderer, ISurface& source)
{
    SurfacePtr copy = newSurface(renderer);
    // create returns nonzero on failure, as every create call in this file does; the result is
    // then null.
    if (!copy || copy->create(source.getWidth(), source.getHeight(), source.getPixelBits(), 0))
        return nullptr;
    source.lock();
    copy->lock();
    // Row size comes from the source's own bytes per pixel, so any format is copied byte for byte.
    const std::size_t rowBytes = std::size_t(source.getWidth()) * std::size_t(source.getBytesPerPixel());
    for (int y = 0; y < source.getHeight(); ++y) {
        const std::uint8_t* from = source.getLine(y);
        std::uint8_t* to = copy->getLine(y);
        if (!from || !to)
            return nullptr;
        std::memcpy(to, from, rowBytes);
    }
    return copy;
}

SurfacePtr scaleSurface(const RendererPtr& renderer, ISurface& source, int width, int height)
{
    // An empty source would make the scale factors below divide by zero.
    if (!isValidSide(width) || !isValidSide(height) || source.getWidth() <= 0 || source.getHeight() <= 0)
        return nullptr;
    SoftResampleJob job;
    job.source = &source;
    job.sourceRect = TRectI(0, 0, source.getWidth(), source.getHeight());
    // Example: 200x100 to 100x100 scales x by 0.5 and y by 1.0.
    job.matrix.scale(float(width) / float(source.getWidth()), float(height) / float(source.getHeight()));
    job.destination = TRectI(0, 0, width, height);
    // Resampled into a temporary CSurface as B, G, R, A, then copied into a renderer surface in
    // the source's format.
    CSurface resampled;
    if (resampleImage(job, resampled))
        return nullptr;
    SurfacePtr scaled = newSurface(renderer);
    if (!scaled || scaled->create(width, height, source.getPixelBits(), 0)
        || copyPixelsAs(resampled, *scaled))
        return nullptr;
    return scaled;
}

} // namespace velmora
