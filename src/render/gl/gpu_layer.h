// CGpuLayer: the GPU compositor's image layer, drawn as one textured quad per frame.
#pragma once

#include "stage/image_layer.h"

#include <memory>

namespace velmora {

class CGpuRenderer;
class CGpuSurface;

class CGpuLayer : public CImageLayer {
public:
    explicit CGpuLayer(std::weak_ptr<CGpuRenderer> renderer);

    DisplayObjectPtr clone(bool copyState) const override;
    // Taken only for a PIXEL_X8R8G8B8 or PIXEL_A8R8G8B8 surface and a PIXEL_A8 or
    // PIXEL_A8R8G8B8 mask of its size; anything else changes nothing. Empty removes it.
    void setMask(SurfacePtr mask) override;
    void onRender(const CMatrix2D& worldMatrix, float alpha, std::uint32_t changeFlags) override;

private:
    // The surface as this renderer can draw it: itself, a copy of a surface made by
    // another renderer, or (layer mode 3) the colour-keyed copy.
    CGpuSurface* drawable(const SurfacePtr& surface, std::uint32_t changeFlags);
    CGpuSurface* ownCopy(const SurfacePtr& surface, std::uint32_t changeFlags,
        std::shared_ptr<CGpuSurface>& copy, SurfacePtr& copiedFrom);

    std::weak_ptr<CGpuRenderer> renderer_;
    // A keyed copy is rebuilt when its source, the key or the source's pixels change.
    std::shared_ptr<CGpuSurface> keyed_;
    SurfacePtr keyedFrom_;
    std::uint32_t keyedKey_ = 0;
    std::uint64_t keyedVersion_ = 0;
    // Surfaces of another renderer (made before this one started) are drawn from a copy.
    std::shared_ptr<CGpuSurface> foreign_;
    SurfacePtr foreignFrom_;
    std::shared_ptr<CGpuSurface> foreignMask_;
    SurfacePtr foreignMaskFrom_;
};

} // namespace velmora
