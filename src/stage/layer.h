// ILayer: everything that can sit in the layer tree (images, containers, wrapped objects).
#pragma once

#include "render/surface.h"
#include "stage/display_object.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

class ILayer : public virtual IDisplayObject {
public:
    enum EVENT_TYPE : int {
        EVENT_CLICK = 0,
        EVENT_ROLLOVER = 1,
        EVENT_ROLLOUT = 2,
        EVENT_DRAGIN = 3,
        EVENT_DRAG = 4,
        EVENT_DRAGOUT = 5,
        EVENT_TYPE_COUNT = 6,
    };
    using EventHandler = std::function<void()>;

    // Script names of the event types, "click" .. "dragout"; -1 for any other text.
    static int eventTypeFromName(const std::string& name);

    virtual SurfacePtr getSurface() const = 0;
    virtual SurfacePtr getMask() const = 0;
    virtual std::uint32_t getColorKey() const = 0;
    // vague < 0: the mask is a plain alpha mask.
    virtual void getMaskTransition(std::int32_t& vague, std::int32_t& step) const = 0;
    // 0: the whole rectangle is clickable.
    virtual std::int32_t getClickableThreshold() const = 0;
    virtual bool isDraggable() const = 0;
    virtual TRectF getDragArea() const = 0;
    // An empty function when none is bound (or the type is out of range).
    virtual const EventHandler& getEventHandler(int type) const = 0;
    virtual bool isEventEnabled(int type) const = 0;

    virtual void setSurface(SurfacePtr surface) = 0;
    // Taken only when its size equals the surface's; an empty reference removes the mask.
    virtual void setMask(SurfacePtr mask) = 0;
    virtual void setColorKey(std::uint32_t rgb) = 0;
    virtual void setMaskTransition(std::int32_t vague, std::int32_t step) = 0;
    virtual void setClickableThreshold(std::int32_t threshold) = 0;
    virtual void setDraggable(bool draggable) = 0;
    virtual void setDragArea(const TRectF& area) = 0;
    // An empty function removes the handler.
    virtual void setEventHandler(int type, EventHandler handler) = 0;
    virtual void setEventEnabled(int type, bool enabled) = 0;
    virtual void beginDrag(const TPointF& from) = 0;
};

using LayerPtr = std::shared_ptr<ILayer>;

} // namespace velmora
