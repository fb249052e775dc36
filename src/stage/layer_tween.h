// CLayerTween: a tween on a layer property that ends quietly once its layer is gone.
#pragma once

#include "stage/display_object.h"
#include "stage/tween.h"

#include <functional>
#include <memory>

namespace velmora {

// Holds its layer weakly: a deleted layer is not kept alive by its animations, and a
// tween that outlives it stops without touching it or running its completion. The
// release callback (a sync tween's wait) runs exactly once however the tween ends.
class CLayerTween : public ITween {
public:
    using PropertySetter = std::function<void(IDisplayObject&, float)>;
    using Release = std::function<void()>;

    CLayerTween(std::weak_ptr<IDisplayObject> layer, PropertySetter set, double from, double to,
        std::uint32_t duration, std::uint32_t delay);
    ~CLayerTween() override;

    // The inner tween: ease, loops, yoyo and completion are set on it.
    CFloatTween& tween() { return *tween_; }
    void setRelease(Release release) { release_ = std::move(release); }

    bool update(std::uint32_t now) override;
    void stop() override;
    void finish() override;

private:
    void release();

    std::weak_ptr<IDisplayObject> layer_;
    std::unique_ptr<CFloatTween> tween_;
    Release release_;
};

} // namespace velmora
