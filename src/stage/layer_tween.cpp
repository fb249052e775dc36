// Layer tweens: the weak hold on the layer and the one-time release of a sync wait.
#include "stage/layer_tween.h"

namespace velmora {

CLayerTween::CLayerTween(std::weak_ptr<IDisplayObject> layer, PropertySetter set, double from, double to,
    std::uint32_t duration, std::uint32_t delay)
    : layer_(layer)
{
    auto setter = [layer = std::move(layer), set = std::move(set)](float value) {
        if (std::shared_ptr<IDisplayObject> target = layer.lock())
            set(*target, value);
    };
    tween_ = std::make_unique<CFloatTween>(std::move(setter), from, to, duration, delay);
}

// A tween dropped by an engine reset must not leave a script waiting either.
CLayerTween::~CLayerTween()
{
    release();
}

void CLayerTween::release()
{
    Release release = std::move(release_);
    release_ = nullptr;
    if (release)
        release();
}

bool CLayerTween::update(std::uint32_t now)
{
    if (layer_.expired()) {
        release();
        return true;
    }
    if (!tween_->update(now))
        return false;
    release();
    return true;
}

void CLayerTween::stop()
{
    tween_->stop();
    release();
}

void CLayerTween::finish()
{
    if (layer_.expired())
        tween_->stop();
    else
        tween_->finish();
    release();
}

} // namespace velmora
