// CUISlider: settings, the controller's placing from a value and from the dragging pointer.
#include "stage/ui_slider.h"

#include "stage/image_layer.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Returns null both when the key is absent and when it holds another type, because the pointer
// form of std::any_cast yields null on a type mismatch; so an "x" stored as a double counts as
// missing.
template <typename T> const T* setting(const CUISlider::Settings& settings, const char* name)
{
    auto it = settings.find(name);
    return it == settings.end() ? nullptr : std::any_cast<T>(&it->second);
}

} // namespace

CUISlider::CUISlider(RendererPtr renderer, ImageLoader loader)
    : renderer_(std::move(renderer))
    , loader_(std::move(loader))
{
}

// When both "width" and "height" are given, horizontal wins; an early true return can leave the
// orientation or the first layer already set.
bool CUISlider::initialize(const Settings& settings)
{
    // Only the presence counts: the track's own image gives the length.
    if (settings.count("width"))
        orientation_ = ORIENTATION_HORIZONTAL;
    else if (settings.count("height"))
        orientation_ = ORIENTATION_VERTICAL;
    else
        return true;
    const float* x = setting<float>(settings, "x");
    const float* y = setting<float>(settings, "y");
    const std::string* backgroundPath = setting<std::string>(settings, "background_path");
    const std::string* controllerPath = setting<std::string>(settings, "controller_path");
    const std::int32_t* varMin = setting<std::int32_t>(settings, "var_min");
    const std::int32_t* varMax = setting<std::int32_t>(settings, "var_max");
    const std::int32_t* varNow = setting<std::int32_t>(settings, "var_now");
    const SlideHandler* onslide = setting<SlideHandler>(settings, "onslide");
    if (!x || !y || !backgroundPath || !controllerPath || !varMin || !varMax || !varNow || !onslide)
        return true;
    if (!renderer_ || !loader_)
        return true;
    minimum_ = *varMin;
    // Held in 64 bits so extreme limits cannot overflow: a minimum of -2147483648 and a maximum of
    // 2147483647 give 4294967295.
    range_ = std::int64_t(*varMax) - std::int64_t(*varMin);
    onSlide_ = *onslide;

    SurfacePtr backgroundImage = loader_(*backgroundPath);
    if (!backgroundImage || !(background_ = renderer_->createLayer()))
        return true;
    background_->setSurface(std::move(backgroundImage));
    background_->setLeft(*x);
    background_->setTop(*y);
    SurfacePtr controllerImage = loader_(*controllerPath);
    if (!controllerImage || !(controller_ = renderer_->createLayer()))
        return true;
    controller_->setSurface(std::move(controllerImage));

    // The travel is the track's length minus the controller's: a 200-wide track with a 20-wide
    // controller leaves 180.
    const float along = horizontal() ? background_->getWidth() : background_->getHeight();
    travel_ = along - controllerSize();
    float offset = 0.0f;
    if (canSlide()) {
        // With a minimum of 0, a maximum of 100, a current value of 25 and a travel of 180, the
        // offset is 25 * 180 / 100 = 45.
        offset = float(double(std::int64_t(*varNow) - minimum_) * travel_ / double(range_));
        // A value outside the range would draw the controller off its track.
        offset = std::clamp(offset, 0.0f, travel_);
    }
    controller_->setLeft(horizontal() ? *x + offset : *x);
    controller_->setTop(horizontal() ? *y : *y + offset);
    return false;
}

// Reads background_, so it needs initialize to have created that layer.
float CUISlider::start() const
{
    return horizontal() ? background_->getLeft() : background_->getTop();
}

float CUISlider::controllerSize() const
{
    return horizontal() ? controller_->getWidth() : controller_->getHeight();
}

// Without copyState the copy shares only the renderer and loader and has no layers. With it, both
// layers are cloned, but the drag flag and last position start at their defaults.
DisplayObjectPtr CUISlider::clone(bool copyState) const
{
    auto copy = std::make_shared<CUISlider>(renderer_, loader_);
    if (!copyState)
        return copy;
    copy->copyDisplayState(*this);
    if (background_)
        copy->background_ = std::dynamic_pointer_cast<ILayer>(background_->clone(true));
    if (controller_)
        copy->controller_ = std::dynamic_pointer_cast<ILayer>(controller_->clone(true));
    copy->orientation_ = orientation_;
    copy->travel_ = travel_;
    copy->minimum_ = minimum_;
    copy->range_ = range_;
    copy->onSlide_ = onSlide_;
    return copy;
}

// Both child layers are processed before any drag handling; the drag logic runs only once both
// layers exist.
void CUISlider::onProcess(
    const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags, const LayerPointer& pointer)
{
    if (background_)
        background_->process(worldMatrix, alpha, pointer);
    if (controller_)
        controller_->process(worldMatrix, alpha, pointer);
    (void)changeFlags;
    if (!background_ || !controller_)
        return;
    // Releasing the pointer ends a drag, so the next drag must begin again with a fresh press on
    // the track.
    if (!pointer.down) {
        dragging_ = false;
        return;
    }
    // The half-pixel shift samples the pointer's pixel centre; the inverse world matrix brings it
    // into the slider's own coordinates.
    const TPointF p
        = getWorldMatrix().inverse().transformPoint(pointer.mouse.getX() + 0.5f, pointer.mouse.getY() + 0.5f);
    // The pointer is taken as the controller's centre: the track is tested and followed with
    // it shifted back by half the controller (kept as scripts written for it expect).
    const float half = controllerSize() / 2.0f;
    const float px = horizontal() ? p.getX() - half : p.getX();
    const float py = horizontal() ? p.getY() : p.getY() - half;
    // A drag starts only on the frame of the press, and only inside the track; after that it
    // follows the pointer even outside the track until release.
    if (!dragging_) {
        const bool inside = px >= background_->getLeft() && px <= background_->getRight()
            && py >= background_->getTop() && py <= background_->getBottom();
        if (!pointer.downEdge || !inside)
            return;
        dragging_ = true;
    }
    const float q = horizontal() ? px : py;
    // An unchanged position calls no handler, so holding the pointer still does not repeat the
    // callback each frame.
    if (q == lastPosition_)
        return;
    lastPosition_ = q;
    moveController(q);
}

void CUISlider::moveController(float q)
{
    // Nothing to map a position to: the controller stays and the value is left alone.
    if (!canSlide())
        return;
    const float first = start();
    // Clamps the position to the track, from its start to start + travel.
    const float position = q < first ? first : q < first + travel_ ? q : first + travel_;
    if (horizontal())
        controller_->setLeft(position);
    else
        controller_->setTop(position);
    // With a travel of 180, a range of 100 and the controller 90 past the start, moved is 50, so
    // the handler gets minimum + 50; fractions are truncated towards zero.
    const double moved = double(position - first) * double(range_) / double(travel_);
    onSlide_(std::int32_t(std::int64_t(minimum_) + std::int64_t(std::trunc(moved))));
}

void CUISlider::onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t)
{
    if (background_)
        background_->render(worldMatrix, alpha);
    if (controller_)
        controller_->render(worldMatrix, alpha);
}

// Clears this object's flags first, then those of each child layer.
void CUISlider::clearChangeFlags()
{
    CDisplayObject::clearChangeFlags();
    if (background_)
        background_->clearChangeFlags();
    if (controller_)
        controller_->clearChangeFlags();
}

} // namespace velmora
