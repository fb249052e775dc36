// The software image layer: prepares its picture and blends it into the current target.
#include "render/soft/soft_layer.h"

#include "render/soft/gdi_renderer.h"
#include "render/soft/transition_alpha.h"
#include "render/soft_blend.h"
#include "render/soft_prepare.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

// True only for the two 32-bit layouts; onRender applies it to the target, setMask to the layer's
// own surface.
bool drawableTarget(const ISurface& target)
{
    const int bits = target.getPixelBits();
    return bits == ISurface::PIXEL_X8R8G8B8 || bits == ISurface::PIXEL_A8R8G8B8;
}

// Exact comparison of the linear part only, translation ignored, so any scale, flip or rotation,
// even a scale of 1.0001, takes the resampling path.
bool isTranslation(const CMatrix2D& m)
{
    return m.getM00() == 1.0f && m.getM01() == 0.0f && m.getM10() == 0.0f && m.getM11() == 1.0f;
}

int toPixel(float value)
{
    // Scripts give whole pixels; anything wild is kept far outside every surface.
    constexpr float kLimit = float(1 << 29);
    // NaN fails this test as well and lands at -2^29; values in range floor, so 3.7 gives 3 and
    // -0.5 gives -1.
    if (!(value > -kLimit))
        return -(1 << 29);
    return value < kLimit ? int(std::floor(value)) : (1 << 29);
}

bool hasClip(const TRectF& clip)
{
    return clip.getWidth() > 0.0f && clip.getHeight() > 0.0f;
}

// The clip rectangle when it has a positive size, else the whole surface.
TRectI sourceRectOf(const TRectF& clip, const ISurface& surface)
{
    if (!hasClip(clip))
        return TRectI(0, 0, surface.getWidth(), surface.getHeight());
    // Built from left, top, width and height: a clip of (10.5, 4, 20, 8) gives the 20 by 8 block
    // whose top-left pixel is (10, 4).
    return TRectI(
        toPixel(clip.getLeft()), toPixel(clip.getTop()), toPixel(clip.getWidth()), toPixel(clip.getHeight()));
}

bool insideSurface(const TRectI& rect, const ISurface& surface)
{
    // Right and bottom are inclusive, hence the strict comparison with the size; a clip reaching
    // past any edge of the surface makes this false.
    return rect.getLeft() >= 0 && rect.getTop() >= 0 && rect.getRight() < surface.getWidth()
        && rect.getBottom() < surface.getHeight();
}

bool coversTarget(const TRectI& rect, const ISurface& target)
{
    // True when the rectangle reaches or passes every target edge, so a first copied layer needs
    // no clear.
    return rect.getLeft() <= 0 && rect.getTop() <= 0 && rect.getRight() >= target.getWidth() - 1
        && rect.getBottom() >= target.getHeight() - 1;
}

} // namespace

CLayer::CLayer(std::weak_ptr<CGdiRenderer> renderer)
    : renderer_(std::move(renderer))
{
}

DisplayObjectPtr CLayer::clone(bool copyState) const
{
    auto copy = std::make_shared<CLayer>(renderer_);
    if (copyState)
        copy->copyImageState(*this);
    return copy;
}

void CLayer::setMask(SurfacePtr mask)
{
    // A null mask goes straight to the base and removes the mask; a non-null one is dropped
    // silently unless the layer's surface is 32-bit and the mask is an A8 surface of exactly its
    // size.
    if (mask) {
        const SurfacePtr surface = getSurface();
        if (!surface || !drawableTarget(*surface) || mask->getPixelBits() != ISurface::PIXEL_A8
            || mask->getWidth() != surface->getWidth() || mask->getHeight() != surface->getHeight())
            return;
    }
    CImageLayer::setMask(std::move(mask));
}

void CLayer::prepareTransitionAlpha(std::uint32_t changeFlags)
{
    // vague below zero means no transition: activeMask then uses the raw mask and no table surface
    // is made.
    TransitionKey key { getMask(), -1, 0 };
    getMaskTransition(key.vague, key.step);
    if (!key.mask || key.vague < 0)
        return;
    // Masks are compared by pointer, not contents, so a mask drawn into in place is rebuilt only
    // when CHANGE_APPEARANCE is set.
    if (transitionAlpha_ && !(changeFlags & CHANGE_APPEARANCE) && key.mask == transitionKey_.mask
        && key.vague == transitionKey_.vague && key.step == transitionKey_.step)
        return;
    if (!transitionAlpha_)
        transitionAlpha_ = std::make_shared<CSurface>();
    // Error flag: on failure activeMask yields null, so the picture is resampled unmasked; the key
    // stays old, so the next call retries.
    if (makeTransitionAlpha(*key.mask, key.vague, key.step, *transitionAlpha_)) {
        transitionAlpha_.reset();
        return;
    }
    transitionKey_ = key;
}

ISurface* CLayer::activeMask() const
{
    const SurfacePtr mask = getMask();
    if (!mask)
        return nullptr;
    std::int32_t vague = -1, step = 0;
    getMaskTransition(vague, step);
    return vague < 0 ? mask.get() : transitionAlpha_.get();
}

bool CLayer::canReuse(const PreparedKey& key, std::uint32_t changeFlags) const
{
    const PreparedKey& last = preparedKey_;
    // Every field must match; a preparation clipped by the target edge is never reused, and a key
    // cleared after a failed placement has no surface.
    return last.surface && !last.clipped && !(changeFlags & CHANGE_APPEARANCE) && key.surface == last.surface
        && key.matrix == last.matrix && key.targetWidth == last.targetWidth
        && key.targetHeight == last.targetHeight && key.layerMode == last.layerMode
        && key.colorKey == last.colorKey;
}

void CLayer::prepareImage(const CMatrix2D& worldMatrix, std::uint32_t changeFlags, bool smooth)
{
    const SurfacePtr surface = getSurface();
    const std::shared_ptr<CGdiRenderer> renderer = renderer_.lock();
    ISurface* target = renderer ? renderer->getCurrentTarget() : nullptr;
    if (!surface || !target || !(getWidth() > 0.0f) || !(getHeight() > 0.0f) || !getVisible())
        return;
    PreparedKey key { surface, worldMatrix, target->getWidth(), target->getHeight(), false, getLayerMode(),
        getColorKey() };
    if (canReuse(key, changeFlags))
        return;
    // This also releases the layer's second reference to resampled_, so resample can refill that
    // buffer in place; any failure below leaves nothing to draw.
    prepared_.reset();
    const TRectI source = sourceRectOf(getClip(), *surface);
    TRectI placed;
    if (softDestinationRect(worldMatrix, source.getWidth(), source.getHeight(), placed)) {
        preparedKey_ = PreparedKey {};
        return;
    }
    const TRectI visible = intersectTarget(placed, target->getWidth(), target->getHeight());
    key.clipped = !(visible == placed);
    preparedKey_ = key;
    const bool translation = isTranslation(worldMatrix);
    // The destination keeps the whole surface size even where it runs past the target; draw crops
    // it to the target when blending.
    if (translation && !hasClip(getClip()) && !getMask() && surface->getPixelBits() != ISurface::PIXEL_A8) {
        // Only moved: blended straight from the surface, pixel for pixel.
        prepared_ = surface;
        destination_ = TRectI(placed.getLeft(), placed.getTop(), surface->getWidth(), surface->getHeight());
        preparedAlpha_ = surface->getPixelBits() == ISurface::PIXEL_A8R8G8B8;
        return;
    }
    // Only the visible part is resampled; with none on the target prepared_ stays null. Smoothing
    // is asked for only when the matrix scales, rotates or shears.
    if (visible.getWidth() > 0 && visible.getHeight() > 0)
        resample(worldMatrix, visible, smooth && !translation, translation);
}

void CLayer::resample(const CMatrix2D& worldMatrix, const TRectI& visible, bool smooth, bool translation)
{
    const SurfacePtr surface = getSurface();
    SoftResampleJob job;
    job.source = surface.get();
    job.sourceRect = sourceRectOf(getClip(), *surface);
    job.matrix = worldMatrix;
    job.destination = visible;
    job.smooth = smooth;
    job.mask = activeMask();
    // Colour keying reads no alpha: the area around a turned picture must be the key itself.
    if (getLayerMode() == SOFT_MODE_COLOR_KEY)
        job.outside = getColorKey() & 0xFFFFFFu;
    // Refilled in place only when nothing else holds it, such as a draw recorded for partial
    // composing; otherwise a fresh buffer keeps the holder's pixels unchanged.
    if (!resampled_ || resampled_.use_count() > 1)
        resampled_ = std::make_shared<CSurface>();
    if (resampleImage(job, *resampled_))
        return;
    prepared_ = resampled_;
    destination_ = visible;
    // Opaque pictures stay opaque only where no pixel of the result can be transparent.
    preparedAlpha_ = surface->getPixelBits() == ISurface::PIXEL_A8R8G8B8 || job.mask || !translation
        || !insideSurface(job.sourceRect, *surface);
}

void CLayer::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags)
{
    const std::shared_ptr<CGdiRenderer> renderer = renderer_.lock();
    const SurfacePtr surface = getSurface();
    if (!renderer || !surface)
        return;
    ISurface* target = renderer->getCurrentTarget();
    // Other targets have no rule; an 8-bit surface shows only as a colour-keyed picture.
    if (!target || !drawableTarget(*target))
        return;
    if (surface->getPixelBits() == ISurface::PIXEL_A8 && getLayerMode() != SOFT_MODE_COLOR_KEY)
        return;
    // The transition table comes first because resample reads it through activeMask.
    prepareTransitionAlpha(changeFlags);
    prepareImage(worldMatrix, changeFlags, true);
    if (prepared_)
        draw(*renderer, *target, alpha, changeFlags);
}

void CLayer::draw(CGdiRenderer& renderer, ISurface& target, float alpha, std::uint32_t changeFlags)
{
    // sourceX and sourceY skip the part cut off by the target: a destination starting at x -5
    // gives an area from 0 with sourceX 5.
    const TRectI area = intersectTarget(destination_, target.getWidth(), target.getHeight());
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;
    const int sourceX = area.getLeft() - destination_.getLeft();
    const int sourceY = area.getTop() - destination_.getTop();
    if (renderer.isRecording()) {
        // Only draws into the back buffer itself are recorded; the parameters match those the
        // immediate path builds below.
        if (&target == renderer.getBackBuffer().get()) {
            CGdiRenderer::BackBufferDraw record;
            record.source = prepared_;
            record.area = area;
            record.sourceX = sourceX;
            record.sourceY = sourceY;
            record.params.targetAlpha = target.getPixelBits() == ISurface::PIXEL_A8R8G8B8;
            record.params.layerMode = getLayerMode();
            record.params.sourceAlpha = preparedAlpha_;
            record.params.alpha = softLayerAlpha(alpha);
            record.params.colorKey = getColorKey();
            // Target mode 1 marks the first layer into a buffer still to be cleared; resetting it
            // makes the frame's later layers blend.
            record.copy = renderer.getTargetMode() == 1;
            record.clearFirst = record.copy && !coversTarget(destination_, target);
            // A picture used as it is may have been drawn into since the last frame.
            record.changed = (changeFlags & CHANGE_APPEARANCE) != 0;
            renderer.recordDraw(std::move(record));
            if (renderer.getTargetMode() == 1)
                renderer.setTargetMode(0);
            return;
        }
        // A draw into any other target while recording makes the whole frame be composed.
        renderer.noteOffscreenDraw();
    }
    if (renderer.getTargetMode() == 1) {
        // The first layer into a target still to be cleared lands as it is.
        if (!coversTarget(destination_, target)) {
            target.lock();
            target.clear();
        }
        // preparedAlpha_ false makes the copied pixels opaque in a target with alpha.
        copyBlock(target, area.getLeft(), area.getTop(), *prepared_, sourceX, sourceY, area.getWidth(),
            area.getHeight(), preparedAlpha_);
        renderer.setTargetMode(0);
        return;
    }
    SoftBlendParams params;
    params.targetAlpha = target.getPixelBits() == ISurface::PIXEL_A8R8G8B8;
    params.layerMode = getLayerMode();
    params.sourceAlpha = preparedAlpha_;
    params.alpha = softLayerAlpha(alpha);
    params.colorKey = getColorKey();
    if (params.alpha > 0)
        blendBlock(target, area.getLeft(), area.getTop(), *prepared_, sourceX, sourceY, area.getWidth(),
            area.getHeight(), params);
}

} // namespace velmora
