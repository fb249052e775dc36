// The image layer's shared behaviour: masks, handlers, hit test, clickable threshold, drag.
#include "stage/image_layer.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Guards every entry point that takes an event type from outside, so the -1 from eventTypeFromName
// is rejected.
bool inRange(int type)
{
    return type >= 0 && type < ILayer::EVENT_TYPE_COUNT;
}

// The alpha the clickable threshold compares with; surfaces without alpha are opaque.
std::int64_t alphaOf(ISurface& surface, int x, int y)
{
    // A negative getPixel result gives -1, below any positive threshold, so the point counts as a
    // miss.
    surface.lock();
    const std::int64_t pixel = surface.getPixel(x, y);
    if (pixel < 0)
        return -1;
    switch (surface.getPixelBits()) {
    // An 8-bit surface holds only alpha; X8R8G8B8 has no alpha and counts as fully opaque; other
    // formats keep alpha in the top byte.
    case ISurface::PIXEL_A8:
        return pixel & 0xFF;
    case ISurface::PIXEL_X8R8G8B8:
        return 0xFF;
    default:
        return (pixel >> 24) & 0xFF;
    }
}

} // namespace

// The index is the position in names, so "drag" gives 4 and an unknown name gives -1.
int ILayer::eventTypeFromName(const std::string& name)
{
    static const char* const names[EVENT_TYPE_COUNT]
        = { "click", "rollover", "rollout", "dragin", "drag", "dragout" };
    for (int i = 0; i < EVENT_TYPE_COUNT; ++i)
        if (name == names[i])
            return i;
    return -1;
}

DisplayObjectPtr CImageLayer::clone(bool copyState) const
{
    // Without copyState the result is a fresh default layer that shares nothing with this one.
    auto copy = std::make_shared<CImageLayer>();
    if (copyState)
        copy->copyImageState(*this);
    return copy;
}

// hover_ and the drag points are not copied, so a copy starts neither hovered nor dragging.
void CImageLayer::copyImageState(const CImageLayer& other)
{
    copyDisplayState(other);
    surface_ = other.surface_;
    mask_ = other.mask_;
    colorKey_ = other.colorKey_;
    vague_ = other.vague_;
    step_ = other.step_;
    threshold_ = other.threshold_;
    draggable_ = other.draggable_;
    dragArea_ = other.dragArea_;
    handlers_ = other.handlers_;
    enabled_ = other.enabled_;
    inverseWorld_ = other.inverseWorld_;
}

float CImageLayer::getWidth() const
{
    // A non-zero clip width wins: a 100-wide clip over a 640-wide surface gives 100; with no clip
    // and no surface the width is 0.
    const float clipWidth = getClip().getWidth();
    if (clipWidth != 0.0f)
        return clipWidth;
    return surface_ ? float(surface_->getWidth()) : 0.0f;
}

float CImageLayer::getHeight() const
{
    const float clipHeight = getClip().getHeight();
    if (clipHeight != 0.0f)
        return clipHeight;
    return surface_ ? float(surface_->getHeight()) : 0.0f;
}

void CImageLayer::getMaskTransition(std::int32_t& vague, std::int32_t& step) const
{
    vague = vague_;
    step = step_;
}

const ILayer::EventHandler& CImageLayer::getEventHandler(int type) const
{
    static const EventHandler none;
    // An out-of-range type gets a shared empty handler rather than an out-of-bounds read.
    return inRange(type) ? handlers_[std::size_t(type)] : none;
}

bool CImageLayer::isEventEnabled(int type) const
{
    return inRange(type) && enabled_[std::size_t(type)];
}

void CImageLayer::setSurface(SurfacePtr surface)
{
    surface_ = std::move(surface);
    addChangeFlags(CHANGE_APPEARANCE);
}

void CImageLayer::setMask(SurfacePtr mask)
{
    // A mask is taken only when a surface exists and the sizes match exactly; otherwise the call
    // does nothing and the old mask stays. A null mask always clears it.
    if (mask) {
        if (!surface_ || mask->getWidth() != surface_->getWidth()
            || mask->getHeight() != surface_->getHeight())
            return;
    }
    mask_ = std::move(mask);
    addChangeFlags(CHANGE_APPEARANCE);
}

void CImageLayer::setMaskTransition(std::int32_t vague, std::int32_t step)
{
    // Unchanged values skip the change flag, so repeated calls cause no extra redraw.
    if (vague == vague_ && step == step_)
        return;
    vague_ = vague;
    step_ = step;
    addChangeFlags(CHANGE_APPEARANCE);
}

void CImageLayer::setEventHandler(int type, EventHandler handler)
{
    if (inRange(type))
        handlers_[std::size_t(type)] = std::move(handler);
}

void CImageLayer::setEventEnabled(int type, bool enabled)
{
    if (inRange(type))
        enabled_[std::size_t(type)] = enabled;
}

bool CImageLayer::isLive(int type) const
{
    // No range check: only called with event constants.
    return handlers_[std::size_t(type)] && enabled_[std::size_t(type)];
}

void CImageLayer::fire(int type)
{
    if (!isLive(type))
        return;
    // The handler runs script, which may rebind or remove this very handler: call a copy.
    EventHandler handler = handlers_[std::size_t(type)];
    handler();
}

// DRAGIN fires first; then the pointer and the layer's position are recorded so processDrag can
// move the layer by the pointer's offset.
void CImageLayer::beginDrag(const TPointF& from)
{
    if (!draggable_)
        return;
    fire(EVENT_DRAGIN);
    dragStart_ = from;
    dragOrigin_ = TPointF(getLeft(), getTop());
}

void CImageLayer::refreshWorldMatrix()
{
    CDisplayObject::refreshWorldMatrix();
    // The inverse is cached so that hitTest does not invert the matrix on every check; it is only
    // current after this runs.
    inverseWorld_ = getWorldMatrix().inverse();
}

bool CImageLayer::hitTest(const TPointF& mouse) const
{
    // The 0.5 offsets sample the centre of the pointer's pixel.
    const TPointF local = inverseWorld_.transformPoint(mouse.getX() + 0.5f, mouse.getY() + 0.5f);
    if (local.getX() < 0.0f || local.getY() < 0.0f)
        return false;
    // Written as negated less-than so that NaN coordinates fail as well.
    if (!(local.getX() < getWidth()) || !(local.getY() < getHeight()))
        return false;
    if (!surface_)
        return false;
    const TRectF clip = getClip();
    // The clip offset maps layer coordinates into the surface: clip left 32 and local x 10 read
    // surface column 42.
    const int x = int(local.getX() + clip.getLeft());
    const int y = int(local.getY() + clip.getTop());
    if (x < 0 || y < 0 || x >= surface_->getWidth() || y >= surface_->getHeight())
        return false;
    // A threshold of zero or below makes the whole rectangle clickable without reading pixels.
    if (threshold_ <= 0)
        return true;
    // With threshold 128, a pixel of alpha 100 is a miss.
    return alphaOf(*surface_, x, y) >= threshold_;
}

bool CImageLayer::wantsPointer() const
{
    // Drag handlers alone do not wake the layer; without draggable_ or a live click or roll
    // handler no pointer work is done.
    return draggable_ || isLive(EVENT_CLICK) || isLive(EVENT_ROLLOVER) || isLive(EVENT_ROLLOUT);
}

void CImageLayer::onProcess(const CMatrix2D&, float, std::uint32_t, const LayerPointer& pointer)
{
    if (!wantsPointer())
        return;
    const bool hit = hitTest(pointer.mouse);
    // Draggable layers never fire click; a press on them starts a drag instead.
    if (hit && !draggable_ && pointer.decided)
        fire(EVENT_CLICK);
    if (hit && !hover_)
        fire(EVENT_ROLLOVER);
    if (!hit && hover_)
        fire(EVENT_ROLLOUT);
    if (draggable_) {
        // An active drag continues even when the pointer leaves the layer, since hit is not
        // checked here.
        if (isDragging())
            processDrag(pointer);
        else if (hit && pointer.downEdge)
            beginDrag(pointer.mouse);
    }
    // Updated last, so rollover and rollout fire once per change of hover, not every frame.
    hover_ = hit;
}

TPointF CImageLayer::clampToDragArea(float x, float y) const
{
    const TRectF& a = dragArea_;
    // An all-zero area means no limit.
    if (a.getLeft() == 0 && a.getTop() == 0 && a.getRight() == 0 && a.getBottom() == 0 && a.getWidth() == 0
        && a.getHeight() == 0)
        return TPointF(x, y);
    // A reversed area (right left of left) would give std::clamp no valid range: order
    // the edges first, so the layer stays between them whichever way they were written.
    const float x0 = std::min(a.getLeft(), a.getRight());
    const float x1 = std::max(a.getLeft(), a.getRight());
    const float y0 = std::min(a.getTop(), a.getBottom());
    const float y1 = std::max(a.getTop(), a.getBottom());
    return TPointF(std::clamp(x, x0, x1), std::clamp(y, y0, y1));
}

void CImageLayer::processDrag(const LayerPointer& pointer)
{
    // New position = pointer − drag start + layer origin: start (100, 100), origin (20, 30),
    // pointer (110, 90) gives (30, 20).
    const TPointF moved = clampToDragArea(pointer.mouse.getX() - dragStart_.getX() + dragOrigin_.getX(),
        pointer.mouse.getY() - dragStart_.getY() + dragOrigin_.getY());
    setLeft(moved.getX());
    setTop(moved.getY());
    // Drawn at the new place in this very frame, not one frame late.
    refreshWorldMatrix();
    if (!pointer.down) {
        // The drag ends before DRAGOUT runs, so its handler already sees isDragging() as false.
        dragStart_ = kNoPoint;
        fire(EVENT_DRAGOUT);
    } else {
        fire(EVENT_DRAG);
    }
}

} // namespace velmora
