// CImageLayer: the image layer's shared behaviour (surface, mask, handlers, hit test, drag).
#pragma once

#include "stage/layer.h"

#include <array>

namespace velmora {

// Each compositor's layer class derives from this and only adds drawing (onRender).
class CImageLayer : public ILayer, public CDisplayObject {
public:
    CImageLayer() = default;

    DisplayObjectPtr clone(bool copyState) const override;

    float getWidth() const override;
    float getHeight() const override;
    // Inclusive edge: left 0 and width 640 give 639.
    float getRight() const override { return getLeft() + getWidth() - 1.0f; }
    float getBottom() const override { return getTop() + getHeight() - 1.0f; }

    SurfacePtr getSurface() const override { return surface_; }
    SurfacePtr getMask() const override { return mask_; }
    std::uint32_t getColorKey() const override { return colorKey_; }
    void getMaskTransition(std::int32_t& vague, std::int32_t& step) const override;
    std::int32_t getClickableThreshold() const override { return threshold_; }
    bool isDraggable() const override { return draggable_; }
    TRectF getDragArea() const override { return dragArea_; }
    const EventHandler& getEventHandler(int type) const override;
    bool isEventEnabled(int type) const override;

    void setSurface(SurfacePtr surface) override;
    void setMask(SurfacePtr mask) override;
    void setColorKey(std::uint32_t rgb) override { colorKey_ = rgb; }
    void setMaskTransition(std::int32_t vague, std::int32_t step) override;
    void setClickableThreshold(std::int32_t threshold) override { threshold_ = threshold; }
    void setDraggable(bool draggable) override { draggable_ = draggable; }
    void setDragArea(const TRectF& area) override { dragArea_ = area; }
    void setEventHandler(int type, EventHandler handler) override;
    void setEventEnabled(int type, bool enabled) override;
    void beginDrag(const TPointF& from) override;

    // Whether the pointer (stage coordinates) is over a pixel that takes the mouse.
    bool hitTest(const TPointF& mouse) const;
    // dragStart_ doubles as the drag flag: any value but kNoPoint means a drag is under way.
    bool isDragging() const { return !(dragStart_ == kNoPoint); }

    void refreshWorldMatrix() override;
    void onProcess(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags,
        const LayerPointer& pointer) override;

protected:
    // For clone(true) of compositor layers: display state plus everything above.
    void copyImageState(const CImageLayer& other);
    // Type is already in range.
    bool isLive(int type) const;
    // Does nothing unless the handler is set and enabled.
    void fire(int type);

private:
    bool wantsPointer() const;
    void processDrag(const LayerPointer& pointer);
    TPointF clampToDragArea(float x, float y) const;

    SurfacePtr surface_;
    SurfacePtr mask_;
    std::uint32_t colorKey_ = 0;
    // Passed out unchanged by getMaskTransition; setMaskTransition marks the layer changed only
    // when this pair differs.
    std::int32_t vague_ = -1;
    std::int32_t step_ = 0;
    // Zero makes every pixel inside the layer's rectangle a hit.
    std::int32_t threshold_ = 0;
    bool draggable_ = false;
    // Left all zero, the drag is not limited.
    TRectF dragArea_;
    // Indexed by event type, as returned by eventTypeFromName.
    std::array<EventHandler, EVENT_TYPE_COUNT> handlers_;
    // All six start enabled, so a handler works as soon as it is set.
    std::array<bool, EVENT_TYPE_COUNT> enabled_ { true, true, true, true, true, true };
    // Whether the last onProcess found a hit; its changes drive rollover and rollout.
    bool hover_ = false;
    TPointF dragStart_ = kNoPoint;
    // The layer's left and top when the drag began; processDrag adds the pointer's offset to it.
    TPointF dragOrigin_ = kNoPoint;
    // Stage-to-layer transform used by hitTest; refreshed with the world matrix and copied by
    // copyImageState.
    CMatrix2D inverseWorld_;
};

} // namespace velmora
