// The GPU image layer: one quad per frame, shaded by the variant its state asks for.
#include "render/gl/gpu_layer.h"

#include "render/gl/gpu_renderer.h"
#include "render/gl/gpu_surface.h"

#include <cmath>
#include <cstring>

namespace velmora {
namespace {

// Beyond this a float has no fraction left to snap.
constexpr float kFarAway = float(1 << 23);

bool drawableBits(int bits)
{
    return bits == ISurface::PIXEL_X8R8G8B8 || bits == ISurface::PIXEL_A8R8G8B8;
}

// Copies every row of from (4- or 1-byte pixels) into to, re-created in from's format.
bool copyPixels(ISurface& from, CGpuSurface& to)
{
    if (to.create(from.getWidth(), from.getHeight(), from.getPixelBits(), 0))
        return true;
    from.lock();
    const std::size_t rowBytes = std::size_t(from.getWidth()) * std::size_t(from.getBytesPerPixel());
    for (int y = 0; y < from.getHeight(); ++y) {
        const std::uint8_t* in = from.getLine(y);
        std::uint8_t* out = to.getLine(y);
        if (!in || !out)
            return true;
        std::memcpy(out, in, rowBytes);
    }
    return false;
}

// Where a picture that is only moved starts: the pixel whose centre its edge covers, as the
// software compositor places it. Between two pixels the linear sampler would smear every
// texel over both (centred text lines start half a pixel in); turned or scaled pictures are
// resampled anyway and keep their exact place.
float pixelPlace(const CMatrix2D& m, float offset)
{
    if (m.getM00() != 1.0f || m.getM01() != 0.0f || m.getM10() != 0.0f || m.getM11() != 1.0f
        || !(std::fabs(offset) < kFarAway))
        return offset;
    return std::ceil(offset - 0.5f);
}

} // namespace

CGpuLayer::CGpuLayer(std::weak_ptr<CGpuRenderer> renderer)
    : renderer_(std::move(renderer))
{
}

DisplayObjectPtr CGpuLayer::clone(bool copyState) const
{
    auto copy = std::make_shared<CGpuLayer>(renderer_);
    if (copyState)
        copy->copyImageState(*this);
    return copy;
}

void CGpuLayer::setMask(SurfacePtr mask)
{
    if (mask) {
        const SurfacePtr surface = getSurface();
        const int bits = mask->getPixelBits();
        if (!surface || !drawableBits(surface->getPixelBits())
            || (bits != ISurface::PIXEL_A8 && bits != ISurface::PIXEL_A8R8G8B8)
            || mask->getWidth() != surface->getWidth() || mask->getHeight() != surface->getHeight())
            return;
    }
    CImageLayer::setMask(std::move(mask));
}

CGpuSurface* CGpuLayer::ownCopy(const SurfacePtr& surface, std::uint32_t changeFlags,
    std::shared_ptr<CGpuSurface>& copy, SurfacePtr& from)
{
    if (auto* own = dynamic_cast<CGpuSurface*>(surface.get()))
        return own;
    // A surface another renderer made has no texture here; its pixels are copied when it
    // is new to this layer or the layer's appearance changed.
    const std::shared_ptr<CGpuRenderer> renderer = renderer_.lock();
    if (!renderer)
        return nullptr;
    if (!copy || from != surface || (changeFlags & CHANGE_APPEARANCE)) {
        copy = std::make_shared<CGpuSurface>(renderer->getDevice());
        if (copyPixels(*surface, *copy)) {
            copy.reset();
            from.reset();
            return nullptr;
        }
        from = surface;
    }
    return copy.get();
}

CGpuSurface* CGpuLayer::drawable(const SurfacePtr& surface, std::uint32_t changeFlags)
{
    CGpuSurface* own = ownCopy(surface, changeFlags, foreign_, foreignFrom_);
    if (!own || getLayerMode() != 3)
        return own;
    // Colour keying on a copy of the layer's own: the cached image other layers share
    // keeps its alpha.
    const std::uint32_t key = getColorKey() & 0xFFFFFFu;
    if (keyed_ && keyedFrom_ == surface && keyedKey_ == key && keyedVersion_ == own->getVersion()
        && !(own == foreign_.get() && (changeFlags & CHANGE_APPEARANCE)))
        return keyed_.get();
    const std::shared_ptr<CGpuRenderer> renderer = renderer_.lock();
    if (!renderer || own->isRenderTarget())
        return own;
    auto keyed = std::make_shared<CGpuSurface>(renderer->getDevice());
    const int width = own->getWidth();
    const int height = own->getHeight();
    if (keyed->create(width, height, ISurface::PIXEL_A8R8G8B8, 0))
        return nullptr;
    const bool grey = own->getPixelBits() == ISurface::PIXEL_A8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = own->readLine(y);
        std::uint8_t* out = keyed->getLine(y);
        if (!in || !out)
            return nullptr;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = out + std::size_t(x) * 4;
            if (grey) {
                pixel[0] = pixel[1] = pixel[2] = in[x];
            } else {
                std::memcpy(pixel, in + std::size_t(x) * 4, 3);
            }
            const std::uint32_t rgb
                = std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16;
            pixel[3] = rgb == key ? 0 : 0xFF;
        }
    }
    keyed_ = std::move(keyed);
    keyedFrom_ = surface;
    keyedKey_ = key;
    keyedVersion_ = own->getVersion();
    return keyed_.get();
}

void CGpuLayer::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags)
{
    const std::shared_ptr<CGpuRenderer> renderer = renderer_.lock();
    const SurfacePtr surface = getSurface();
    if (!renderer || !surface || !renderer->isDrawing())
        return;
    CGpuSurface* target = renderer->getCurrentTarget();
    if (!target)
        return;
    // The first layer drawn into a target still to be cleared clears it.
    if (renderer->getRenderTarget() && renderer->getTargetMode() == 1) {
        renderer->clear();
        renderer->setTargetMode(0);
    }
    CGpuSurface* source = drawable(surface, changeFlags);
    if (!source || source->getWidth() <= 0 || source->getHeight() <= 0)
        return;
    // Reading a target while drawing into it is undefined; a layer showing its own target
    // draws nothing.
    if (source == target)
        return;

    const TRectF clip = getClip();
    float left = 0.0f, top = 0.0f;
    float width = float(surface->getWidth()), height = float(surface->getHeight());
    if (clip.getWidth() > 0.0f && clip.getHeight() > 0.0f) {
        left = clip.getLeft();
        top = clip.getTop();
        width = clip.getWidth();
        height = clip.getHeight();
    }
    const float textureWidth = float(source->getTextureWidth());
    const float textureHeight = float(source->getTextureHeight());
    CGpuRenderer::Quad quad {};
    const float cornersX[4] = { 0.0f, width, width, 0.0f };
    const float cornersY[4] = { 0.0f, 0.0f, height, height };
    const float tx = pixelPlace(worldMatrix, worldMatrix.getTx());
    const float ty = pixelPlace(worldMatrix, worldMatrix.getTy());
    for (int i = 0; i < 4; ++i) {
        const float x = cornersX[i], y = cornersY[i];
        quad.x[i] = worldMatrix.getM00() * x + worldMatrix.getM01() * y + tx;
        quad.y[i] = worldMatrix.getM10() * x + worldMatrix.getM11() * y + ty;
        quad.u[i] = (left + x) / textureWidth;
        quad.v[i] = (top + y) / textureHeight;
    }

    CGpuSurface* mask = nullptr;
    std::int32_t vague = -1, step = 0;
    getMaskTransition(vague, step);
    GpuDrawParams params;
    if (const SurfacePtr maskSurface = getMask()) {
        mask = ownCopy(maskSurface, changeFlags, foreignMask_, foreignMaskFrom_);
        if (mask)
            params.maskKind = vague < 0 ? 1 : 2;
    }
    params.negative = getNegative();
    params.grayscale = getGrayscale();
    const std::uint32_t multiply = getColorMultiply();
    params.multiply = multiply != 0;

    const int mode = getLayerMode();
    if (target->getPixelBits() != ISurface::PIXEL_X8R8G8B8) {
        // A target with alpha: the shader reads a copy of it and writes straight colour.
        params.family = mode == 1 ? 4 : mode == 2 ? 6 : mode == 4 ? 5 : 3;
    } else {
        params.family = mode == 2 ? 2 : mode == 4 ? 1 : 0;
    }
    renderer->drawQuad(
        quad, *source, mask, mode, alpha, float(vague) / 255.0f, float(step) / 255.0f, multiply, params);
}

} // namespace velmora
