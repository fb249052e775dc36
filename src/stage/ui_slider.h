// CUISlider: a track image and a controller image dragged along it, writing an integer value.
#pragma once

#include "render/renderer.h"
#include "stage/display_object.h"
#include "stage/layer.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velmora {

class CUISlider : public CDisplayObject {
public:
    enum ORIENTATION : std::int32_t { ORIENTATION_HORIZONTAL = 0, ORIENTATION_VERTICAL = 1 };
    // Null when the file is missing or unreadable.
    using ImageLoader = std::function<SurfacePtr(const std::string& name)>;
    using SlideHandler = std::function<void(std::int32_t value)>;
    // "x", "y" (float), "width", "height", "var_min", "var_max", "var_now" (int32),
    // "background_path", "controller_path", "var_name" (std::string), "onslide" (SlideHandler).
    using Settings = std::map<std::string, std::any>;

    CUISlider(RendererPtr renderer, ImageLoader loader);

    // True on failure (a missing setting or an image that cannot be loaded).
    bool initialize(const Settings& settings);

    DisplayObjectPtr clone(bool copyState) const override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;
    void clearChangeFlags() override;

    bool isDragging() const { return dragging_; }

private:
    bool horizontal() const { return orientation_ == ORIENTATION_HORIZONTAL; }
    // A range of 0 or a controller that cannot travel maps no position to a value.
    bool canSlide() const { return range_ != 0 && travel_ > 0.0f; }
    float start() const;
    float controllerSize() const;
    void moveController(float q);

    RendererPtr renderer_;
    ImageLoader loader_;
    std::shared_ptr<ILayer> background_;
    std::shared_ptr<ILayer> controller_;
    std::int32_t orientation_ = ORIENTATION_HORIZONTAL;
    float travel_ = 0.0f;
    std::int32_t minimum_ = 0;
    std::int64_t range_ = 0;
    SlideHandler onSlide_;
    bool dragging_ = false;
    float lastPosition_ = 0.0f;
};

} // namespace velmora
